// theme: the colour mode of the interface for the whole process.
//
// Four modes (mode.h): Nightshine, Sunshine, Sunrise (light surfaces under dark chrome) and
// following the system's appearance. The mode is remembered in "theme.json" of the data
// directory; windows compare Revision() once per frame and re-apply their palettes when it
// moved, and Watch() lets each window have its redraw requested. This component knows nothing
// of colours: the viewer's palettes turn a mode into colours.
//
// The functions below act on one process-wide ThemeState (theme_state.h) and may be called from
// any thread.
#pragma once

#include <cstdint>
#include <functional>

#include "theme/mode.h"
#include "theme/theme_state.h"

namespace theme {

// The process-wide state, made on first use with the default options and never destroyed.
ThemeState& processTheme();

inline Mode Load(const LegacyFallback& fallback = {}) { return processTheme().Load(fallback); }
inline Mode Current() { return processTheme().Current(); }
inline void Set(Mode mode) { processTheme().Set(mode); }
inline Mode Resolve(Mode mode) { return processTheme().Resolve(mode); }
inline Mode Surface(Mode mode) { return processTheme().Surface(mode); }
inline Mode Chrome(Mode mode) { return processTheme().Chrome(mode); }
inline bool SurfaceIsDark(Mode mode) { return processTheme().SurfaceIsDark(mode); }
inline bool ChromeIsDark(Mode mode) { return processTheme().ChromeIsDark(mode); }
inline std::function<void()> Watch(std::function<void()> callback) { return processTheme().Watch(std::move(callback)); }
inline uint64_t Revision() { return processTheme().Revision(); }

}  // namespace theme
