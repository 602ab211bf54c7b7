// The session log dialog: the tab's session log, oldest first and newest last, each line with its
// time and runs of the same lines folded (log_rows.h), opened from the status block or the error
// card's "Details ›". The first draw after it opens shows the newest line; after that the list
// stays on the same line where the user scrolled it while new lines arrive and the oldest make
// way. "Copy" and "Close" are read by the frame controller.
#include <algorithm>
#include <string>
#include <vector>

#include "gx/layout.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/list_toast.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/dialog_frame.h"
#include "viewerapp/window/log_rows.h"
#include "viewerapp/window/ui.h"

namespace viewerapp {

namespace {

gx::Dims gap(gx::Context& ctx, float heightDp) { return gx::spacer(ctx, 0, heightDp); }

// The tag of the area under the list that keeps its presses from the backdrop.
const char kListStop = 0;

// The row that holds log line `line` (counted in the rows' own lines); the last row past them.
int rowOfLine(const std::vector<logRow>& rows, uint64_t line) {
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].first > line) return int(i) - 1;
  }
  return rows.empty() ? 0 : int(rows.size()) - 1;
}

}  // namespace

std::vector<logRow> shownLogRows(App& app, uint64_t& dropped) {
  const std::vector<App::logEntry> lines = app.logEntries(dropped);
  return foldLogLines(lines);
}

gx::Dims logModal(ui& view, App& app, gx::Context& ctx) {
  uint64_t dropped = 0;
  const std::vector<logRow> shown = shownLogRows(app, dropped);
  gx::List& list = view.logList.list;
  list.axis = gx::Axis::Vertical;
  if (view.logJumpToEnd && !shown.empty()) {
    view.logJumpToEnd = false;
    list.scrollTo(int(shown.size()) - 1);
  } else if (!shown.empty()) {
    // The same line stays on top while rows fold, grow or the oldest lines make way; a top line
    // that made way itself leaves the list at its start.
    list.position.first = view.logTopLine < dropped ? 0 : rowOfLine(shown, view.logTopLine - dropped);
  }
  const gx::Color text = paletteColor(Role::Text), muted = paletteColor(Role::MutedText);

  auto rows = [&](gx::Context& c) -> gx::Dims {
    if (shown.empty()) return lbl(view.th, "nothing logged yet", muted, 12)(c);
    gx::Context boxed = c.withConstraints({{c.cs.min.x, 0}, {c.cs.max.x, std::min(c.cs.max.y, c.dp(kLogListMaxDp))}});
    const gx::Dims drawn = listOverStop(boxed, &kListStop, [&](gx::Context& lc) {
      return zvnList(view.th, view.logList, int(shown.size()), [&](gx::Context& rc, int i) {
        const logRow& row = shown[size_t(i)];
        auto line = [&](gx::Context& lineCtx) {
          return gx::Flex{.axis = gx::Axis::Horizontal}.layout(
              lineCtx, {gx::Rigid(lbl(view.th, row.time, muted, 11)),
                        gx::Rigid([](gx::Context& g) { return gx::spacer(g, 8, 0); }),
                        gx::Flexed(1, lbl(view.th, row.text, text, 12))});
        };
        return gx::Flex{.axis = gx::Axis::Vertical}.layout(
            rc, {gx::Rigid(line), gx::Rigid([](gx::Context& g) { return gap(g, 5); })});
      }, lc);
    });
    const size_t top = size_t(std::clamp(list.position.first, 0, int(shown.size()) - 1));
    view.logTopLine = dropped + shown[top].first;
    return drawn;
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
