// The viewer's eighteen named colours, their dark and light tables, and the swap that draws one
// widget in the chrome palette.
//
// A theme mode picks one table for surfaces (pages, cards, dialogs) and one for chrome (window
// furniture drawn over the remote picture); they differ only in Sunrise. setViewerTheme copies
// the surface table into the palette variables, which every drawing routine reads directly.
//
// Thread: the palette variables, the viewer mode and every function here belong to the UI
// thread (the one thread that drives all windows); no lock guards them and background tasks
// never read them.
//
//   viewerapp::setViewerTheme(theme::Mode::Sunrise);      // light surfaces
//   auto dims = viewerapp::withChromePalette(words, [&] { return toolbox(ctx); });  // dark inside
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "theme/color.h"
#include "theme/mode.h"
#include "theme/theme.h"

namespace viewerapp {

using Color = theme::Rgba;

// Palette colour N by its role; other code names a viewer colour this way.
enum class Role : uint8_t {
  WindowBackground = 0,
  Panel = 1,
  Line = 2,
  Text = 3,
  MutedText = 4,
  ControlFill = 5,
  ControlText = 6,
  ControlBorder = 7,
  Track = 8,
  FieldFill = 9,
  FieldBorder = 10,
  Accent = 11,
  DeepAccent = 12,
  Success = 13,
  Warning = 14,
  Error = 15,
  DeepWarning = 16,
  DeepError = 17,
};

inline constexpr size_t kPaletteSize = 18;

struct Palette {
  std::array<Color, kPaletteSize> colors{};

  constexpr const Color& operator[](Role role) const { return colors[static_cast<size_t>(role)]; }
  constexpr Color& operator[](Role role) { return colors[static_cast<size_t>(role)]; }
  friend constexpr bool operator==(const Palette&, const Palette&) = default;
};

// The dark table, in role order.
inline constexpr Palette kDarkPalette = {{
    Color::hex(0x0b2238), Color::hex(0x102d48), Color::hex(0x244863), Color::hex(0xe8e9ee),
    Color::hex(0x9eb1c2), Color::hex(0x183b57), Color::hex(0xe8e9ee), Color::hex(0x2a506d),
    Color::hex(0x173955), Color::hex(0x0f1015), Color::hex(0x2a2c36), Color::hex(0x1096d7),
    Color::hex(0x0b6f9f), Color::hex(0x22c55e), Color::hex(0xf59e0b), Color::hex(0xef4444),
    Color::hex(0xb45309), Color::hex(0xb91c1c),
}};

// The light table, in role order.
inline constexpr Palette kLightPalette = {{
    Color::hex(0xf4f7fa), Color::hex(0xffffff), Color::hex(0xdde5ec), Color::hex(0x102a43),
    Color::hex(0x637385), Color::hex(0xffffff), Color::hex(0x102a43), Color::hex(0xb6c9db),
    Color::hex(0xd9e5ec), Color::hex(0xffffff), Color::hex(0xb6c9db), Color::hex(0x1096d7),
    Color::hex(0x0b6f9f), Color::hex(0x1f9d4d), Color::hex(0xc97f09), Color::hex(0xd03939),
    Color::hex(0xb45309), Color::hex(0xb91c1c),
}};

// The brand colours beside the tables.
inline constexpr Color kBrandYellow = Color::hex(0xffd300);  // fill of the brand button, home gold
inline constexpr Color kDarkGold = Color::hex(0x9c6208);     // brand yellow on light home surfaces
inline constexpr Color kBrandNavy = Color::hex(0x0b2238);    // text of the brand button
inline constexpr Color kOpaqueWhite = Color::hex(0xffffff);

// The palette variables: the surface table of the last setViewerTheme (all zero before the
// first). Read as plain variables on every frame.
extern Palette palette;
// The last mode given to setViewerTheme.
extern theme::Mode viewerMode;

// The four palette words of a text theme (the toolkit's theme object that labels and editors
// read): the GUI layer's text theme carries one of these.
struct MaterialWords {
  Color background;
  Color foreground;
  Color contrastBackground;
  Color contrastForeground;
  friend constexpr bool operator==(const MaterialWords&, const MaterialWords&) = default;
};

// The palette variables and one text theme's words, taken and put back together.
struct PaletteSnapshot {
  Palette palette;
  MaterialWords words;
};

// The table of a mode that has been resolved to Nightshine (dark) or anything else (light).
constexpr const Palette& paletteFor(theme::Mode resolved) {
  return resolved == theme::Mode::Nightshine ? kDarkPalette : kLightPalette;
}
inline const Palette& surfacePaletteOf(theme::Mode mode, theme::ThemeState& state = theme::processTheme()) {
  return paletteFor(state.Surface(mode));
}
inline const Palette& chromePaletteOf(theme::Mode mode, theme::ThemeState& state = theme::processTheme()) {
  return paletteFor(state.Chrome(mode));
}

// Records the mode as the viewer mode and installs its surface table. Text themes are left
// alone: callers re-apply applyMaterial to the ones they use.
void setViewerTheme(theme::Mode mode, theme::ThemeState& state = theme::processTheme());

// Start-up's theme step: loads the mode ("theme.json", else the older preference flags, where 0
// is dark and 1 light) and installs its surface table. Returns the loaded mode.
theme::Mode loadViewerTheme(const std::function<std::optional<int>()>& legacyFallback,
                            theme::ThemeState& state = theme::processTheme());

// Copies a table into the palette variables, entry N into role N.
void applyPalette(const Palette& table);

// Sets a text theme's words from the palette variables: background = panel, foreground = text,
// contrast background = deep accent, contrast foreground = opaque white.
void applyMaterial(MaterialWords& words);

PaletteSnapshot capture(const MaterialWords& words);
void restore(const PaletteSnapshot& snapshot, MaterialWords& words);

// Installs the chrome table (and the matching words) for its lifetime and puts the surface
// palette and the words back when it ends, by any way out, an exception included.
class ChromePaletteScope {
 public:
  ChromePaletteScope(MaterialWords& words, const Palette& chrome);
  ~ChromePaletteScope();
  ChromePaletteScope(const ChromePaletteScope&) = delete;
  ChromePaletteScope& operator=(const ChromePaletteScope&) = delete;

 private:
  MaterialWords& words_;
  PaletteSnapshot saved_;
};

// Runs widget() with the chrome palette of the viewer mode installed and returns its result.
// When chrome and surface are the same table the widget runs as is. This is the palette side
// of drawing one widget "as chrome"; the frame context and dimensions come from the GUI layer.
template <class Widget>
decltype(auto) withChromePalette(MaterialWords& words, Widget&& widget,
                                 theme::ThemeState& state = theme::processTheme()) {
  const Palette& chrome = chromePaletteOf(viewerMode, state);
  if (chrome == surfacePaletteOf(viewerMode, state)) return widget();
  ChromePaletteScope scope(words, chrome);
  return widget();
}

}  // namespace viewerapp
