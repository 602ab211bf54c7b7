// doubleClick: two clicks of one clickable at most 500 ms apart (frame times) run an action. The
// home's brand mark switches the quiet log this way, the session's span mark spans the window.
//
//   std::optional<base::SteadyTime> markLast;                  // kept beside the clickable
//   viewerapp::doubleClick(markBtn, markLast, [&] { toggle(); }, ctx);   // once per frame
//
// Thread: the window's UI thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "base/clock.h"
#include "gx/clickable.h"

namespace viewerapp {

// The longest gap between the two clicks, inclusive.
inline constexpr auto kDoubleClickWindow = std::chrono::milliseconds(500);

// Takes every click the clickable reports in this frame, in order: when `last` holds a time no more
// than kDoubleClickWindow before this frame's time, `last` is cleared and the action runs;
// otherwise `last` becomes this frame's time. The times are frame times, not the clicks' own.
void doubleClick(gx::Clickable& click, std::optional<base::SteadyTime>& last, const std::function<void()>& action,
                 gx::Context& ctx);

}  // namespace viewerapp
