// The connection test dialog: follows a run of the session's connection test as it goes — the
// target, one row per finished check, the check in progress ("testing…" between checks) and, once
// the run ended, its verdict. Its buttons ("Re-run", "Close") are read by the frame controller;
// closing the dialog does not stop a run, and reopening it shows the rows so far.
//
// Thread: the window's task; the session's test fields are copied once per frame under its mutex
// (the snapshot), so a frame shows rows, step and verdict of one moment.
#include <algorithm>
#include <string>

#include "gx/layout.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/list_toast.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/dialog_frame.h"
#include "viewerapp/window/ui.h"

namespace viewerapp {

namespace {

// The tag of the area under the list that keeps its presses from the backdrop.
const char kListStop = 0;

}  // namespace

gx::Dims diagModal(ui& view, App& app, gx::Context& ctx) {
  const AppSnapshot s = app.snapshot();
  view.diagList.list.axis = gx::Axis::Vertical;
  const gx::Color text = paletteColor(Role::Text), muted = paletteColor(Role::MutedText);
  const gx::Color good = paletteColor(Role::Success), bad = paletteColor(Role::Error);

  const std::string target = std::string(uitext::T("target: ")) + s.host;
  // Each row's two lines, made once per frame so the labels can borrow them.
  std::vector<std::string> heads, details;
  heads.reserve(s.diag.size());
  details.reserve(s.diag.size());
  for (const diagLine& row : s.diag) {
    heads.push_back((row.OK ? "OK  " : "--  ") + row.Label);
    details.push_back("     " + row.Detail);
  }
  std::string status;
  gx::Color statusColor = text;
  if (s.diagRunning && !s.diagCurrent.empty()) {
    status = std::string(uitext::T("→ probing now: ")) + s.diagCurrent + " …";
  } else if (s.diagRunning) {
    status = "testing…";
    statusColor = muted;
  } else {
    status = s.diagVerdict;
  }

  auto rows = [&](gx::Context& c) -> gx::Dims {
    if (s.diag.empty()) return lbl(view.th, "starting…", muted, 12)(c);
    gx::Context boxed = c.withConstraints({{c.cs.min.x, 0}, {c.cs.max.x, std::min(c.cs.max.y, c.dp(kDiagListMaxDp))}});
    return listOverStop(boxed, &kListStop, [&](gx::Context& lc) {
      return zvnList(view.th, view.diagList, int(s.diag.size()), [&](gx::Context& rc, int i) {
        const size_t at = size_t(i);
        return gx::Flex{.axis = gx::Axis::Vertical}.layout(
            rc, {gx::Rigid(lbl(view.th, heads[at], s.diag[at].OK ? good : bad, 13)),
                 gx::Rigid(lbl(view.th, details[at], muted, 11)), gx::Rigid(spacer(7))});
      }, lc);
    });
  };
  auto buttons = [&](gx::Context& c) {
    return dialogButtonRow(
        c,
        [&](gx::Context& b) {
          return modalBtn(b, "Re-run", view.th, view.diagRerunBtn, paletteColor(Role::ControlFill), text);
        },
        [&](gx::Context& b) {
          return modalBtn(b, "Close", view.th, view.diagCloseBtn, paletteColor(Role::Accent), gx::kWhite);
        });
  };
  return modal(view, ctx, [&](gx::Context& c) {
    dialogRows body{[&](gx::Context& cc) { return hdr(cc, view.th, "Connectivity test"); }, spacer(2),
                    lbl(view.th, target, muted, 12), spacer(10), rows, spacer(10)};
    if (!status.empty()) body.push_back(lbl(view.th, status, statusColor, 12));
    body.push_back(spacer(12));
    body.push_back(buttons);
    return rigidRows(c, body);
  });
}

}  // namespace viewerapp
