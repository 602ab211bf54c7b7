// The session log dialog: the tab's session log, oldest first and newest last, one row per line,
// opened from the status block or the error card's "Details ›". The first draw after it opens
// shows the newest line; after that the list stays where the user scrolled it while new lines
// arrive and the oldest make way. "Copy" and "Close" are read by the frame controller.
#include <algorithm>
#include <string>
#include <vector>

#include "gx/layout.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/list_toast.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/dialog_frame.h"
#include "viewerapp/window/ui.h"

namespace viewerapp {

namespace {

gx::Dims gap(gx::Context& ctx, float heightDp) { return gx::spacer(ctx, 0, heightDp); }

// The tag of the area under the list that keeps its presses from the backdrop.
const char kListStop = 0;

}  // namespace

gx::Dims logModal(ui& view, App& app, gx::Context& ctx) {
  uint64_t dropped = 0;
  const std::vector<std::string> lines = app.logSnapshot(dropped);
  gx::List& list = view.logList.list;
  list.axis = gx::Axis::Vertical;
  if (view.logJumpToEnd && !lines.empty()) {
    view.logJumpToEnd = false;
    list.scrollTo(int(lines.size()) - 1);
  } else if (dropped > view.logDroppedSeen) {
    // The oldest lines made way for new ones: the same lines stay in view at their new places.
    const uint64_t gone = dropped - view.logDroppedSeen;
    if (gone >= uint64_t(list.position.first)) {
      list.scrollTo(0);  // the top line shown is gone itself
    } else {
      list.position.first -= int(gone);
    }
  }
  view.logDroppedSeen = dropped;
  const gx::Color text = paletteColor(Role::Text), muted = paletteColor(Role::MutedText);

  auto rows = [&](gx::Context& c) -> gx::Dims {
    if (lines.empty()) return lbl(view.th, "nothing logged yet", muted, 12)(c);
    gx::Context boxed = c.withConstraints({{c.cs.min.x, 0}, {c.cs.max.x, std::min(c.cs.max.y, c.dp(kLogListMaxDp))}});
    return listOverStop(boxed, &kListStop, [&](gx::Context& lc) {
      return zvnList(view.th, view.logList, int(lines.size()), [&](gx::Context& rc, int i) {
        return gx::Flex{.axis = gx::Axis::Vertical}.layout(
            rc, {gx::Rigid(lbl(view.th, lines[size_t(i)], text, 12)), gx::Rigid([](gx::Context& g) { return gap(g, 5); })});
      }, lc);
    });
  };
  auto buttons = [&](gx::Context& c) {
    return dialogButtonRow(
        c,
        [&](gx::Context& b) {
          return modalBtn(b, "Copy", view.th, view.logCopyBtn, paletteColor(Role::ControlFill), text);
        },
        [&](gx::Context& b) {
          return modalBtn(b, "Close", view.th, view.logCloseBtn, paletteColor(Role::Accent), gx::kWhite);
        });
  };
  return modal(view, ctx, [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        c, {gx::Rigid([&](gx::Context& cc) { return hdr(cc, view.th, "Session log"); }),
            gx::Rigid([](gx::Context& cc) { return gap(cc, 2); }),
            gx::Rigid(lbl(view.th, "What this viewer did, newest last. It stays on this machine.", muted, 12)),
            gx::Rigid([](gx::Context& cc) { return gap(cc, 10); }), gx::Rigid(rows),
            gx::Rigid([](gx::Context& cc) { return gap(cc, 12); }), gx::Rigid(buttons)});
  });
}

}  // namespace viewerapp
