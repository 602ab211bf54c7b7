// zvnList, a vertical list that shows a scroll indicator only when its content did not fit in the
// previous frame, and zvnToastState, a short timed message drawn over the window's content.
//
//   gx::ScrollList rows;                       // the list state, kept by the page
//   viewerapp::zvnList(th, rows, int(items.size()), [&](gx::Context& c, int i) { return row(c, i); }, ctx);
//   toast.showToastFor("Copied", 2s, clock);   // then each frame, as the top layer:
//   toast.layoutToast(th, ctx);
//
// Thread: the UI thread of the window that owns them.
#pragma once

#include <string>

#include "base/clock.h"
#include "gx/scrollbar.h"
#include "gx/theme.h"

namespace viewerapp {

// The indicator of zvnList: 6 dp wide, radius 3, padded 2 dp, at least the finger size long, in
// the theme's foreground at alpha 150 (200 while hovered), on a transparent track.
gx::ScrollbarStyle zvnListScrollbar(const gx::TextTheme& theme);
// Whether the previous layout of the list showed everything (first element at offset 0 and the end
// visible).
bool listFits(const gx::ListPosition& position);

gx::Dims zvnList(const gx::TextTheme& theme, gx::ScrollList& state, int count, gx::ElementWidget element,
                 gx::Context& ctx);

inline constexpr float kToastTopDp = 10;      // below the upper edge when on top
inline constexpr float kToastBottomDp = 72;   // above the lower edge otherwise
// A toast shows at most this many lines, the last ending in "…" when the text goes on: a long
// text from a host never covers the window.
inline constexpr int kToastMaxLines = 4;

struct zvnToastState {
  std::string toastText{};
  base::SteadyTime toastUntil{};
  bool top = false;

  // Shows `text` as given (callers translate it) until now + duration; replaces any toast. An
  // empty text hides the current one.
  void showToastFor(std::string text, base::Duration duration, base::Clock& clock = base::systemClock());
  // While due: the toast centred at the top or bottom of the area, in the rail colours, at most
  // kToastMaxLines lines, and a redraw asked for at toastUntil. Otherwise nothing (zero size);
  // the text is kept.
  gx::Dims layoutToast(const gx::TextTheme& theme, gx::Context& ctx);
};

}  // namespace viewerapp
