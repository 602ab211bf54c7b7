#include "viewerapp/workspace/connecting_view.h"

#include <algorithm>
#include <vector>

#include "gx/layout.h"
#include "uiicon/uiicon.h"
#include "uikit/responsive.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/connecting_steps.h"
#include "viewerapp/workspace/session_header.h"
#include "viewerapp/workspace/viewer_panel.h"

namespace viewerapp {

namespace {

using WidgetFn = std::function<gx::Dims(gx::Context&)>;

WidgetFn gapH(float dp) {
  return [dp](gx::Context& c) { return gx::spacer(c, 0, dp); };
}
WidgetFn gapW(float dp) {
  return [dp](gx::Context& c) { return gx::spacer(c, dp, 0); };
}

gx::Dims column(gx::Context& ctx, gx::Alignment alignment, std::vector<WidgetFn>& rows) {
  std::vector<gx::FlexChild> children;
  for (auto& row : rows) children.push_back(gx::Rigid(row));
  return gx::Flex{.axis = gx::Axis::Vertical, .alignment = alignment}.layout(ctx, children);
}

gx::Dims progressFace(ui& view, connState state, App& app, gx::Context& ctx) {
  const AppSnapshot s = app.snapshot();
  const connectingProgress progress =
      connectingSteps(s.connPhase, state, connectingPathWord(s.host, s.viaRelay, s.p2p));
  const gx::Color accent = paletteColor(Role::Accent);
  std::vector<WidgetFn> rows{
      [&](gx::Context& c) {
        const int side = c.dp(54);
        gx::Context sized = c.withConstraints(gx::Constraints::tight({side, side}));
        return zvnHomePanel(sized, accent.withAlpha(24), accent.withAlpha(76), 16, 0, [&](gx::Context& cc) {
          return gx::center(cc, uiicon::Widget{uiicon::Screen, accent, 24});
        });
      },
      gapH(14),
      zvnViewerLabel(view.th, "Connecting securely…", paletteColor(Role::Text), gx::Weight::Bold, 20),
      gapH(7),
      zvnViewerLabel(view.th, progress.status, paletteColor(Role::MutedText), gx::Weight::Normal, 11),
      gapH(12),
      [&](gx::Context& c) {
        gx::Context bar = c.withConstraints({{0, 0}, {std::min(c.dp(280), c.cs.max.x), c.cs.max.y}});
        bar.cs.min.x = bar.cs.max.x;
        return zvnWorking(bar, accent);
      },
      gapH(12),
      [&](gx::Context& c) { return zvnConnectingSteps(view.th, progress.steps, c); },
      gapH(15),
      [&](gx::Context& c) { return zvnButton(view.th, view.disconnectBtn, "Cancel", kButtonStylePlain, c); },
  };
  return column(ctx, gx::Alignment::Middle, rows);
}

gx::Dims keyTrailing(ui& view, App& app, gx::Context& ctx) {
  const std::string& key = view.e2eKeyEd.editor.text();
  const bool differs = !key.empty() && key != app.e2eKeyForHost(view.hostEd.editor.text());
  auto save = [&](gx::Context& c) {
    return view.e2eKeySaveBtn.layout(c, uiicon::Widget{uiicon::Save, saveInk(differs), 16});
  };
  auto eye = [&](gx::Context& c) {
    return view.eyeBtn.layout(c, uiicon::Widget{eyeKind(view.keyReveal), eyeInk(!key.empty()), 16});
  };
  return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
      ctx, {gx::Rigid(gapW(6)), gx::Rigid(save), gx::Rigid(gapW(9)), gx::Rigid(eye)});
}

gx::Dims connectForm(ui& view, App& app, std::string_view errMsg, gx::Context& ctx) {
  const gx::TextTheme& th = view.th;
  auto hostColumn = [&](gx::Context& c) {
    std::vector<WidgetFn> rows{zvnKicker(th, "REMOTE ID OR LAN ADDRESS"), gapH(6), [&](gx::Context& cc) {
                                 gx::Context full = cc;
                                 full.cs.min.x = full.cs.max.x;
                                 return zvnEditor(th, view.hostEd, kTargetHint, full);
                               }};
    return column(c, gx::Alignment::Start, rows);
  };
  auto keyColumn = [&](gx::Context& c) {
    std::vector<WidgetFn> rows{zvnKicker(th, "E2E KEY"), gapH(6), [&](gx::Context& cc) {
                                 gx::Context full = cc;
                                 full.cs.min.x = full.cs.max.x;
                                 return zvnEditorWith(th, view.e2eKeyEd, "739512",
                                                      [&](gx::Context& t) { return keyTrailing(view, app, t); }, full);
                               }};
    return column(c, gx::Alignment::Start, rows);
  };
  auto fields = [&](gx::Context& c) -> gx::Dims {
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    // Two columns when half the width less 8 dp leaves at least 240 dp for each.
    if (uikit::Pair(full)) {
      return gx::Flex{.axis = gx::Axis::Horizontal}.layout(
          full, {gx::Flexed(1, hostColumn), gx::Rigid(gapW(8)), gx::Flexed(1, keyColumn)});
    }
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        full, {gx::Rigid(hostColumn), gx::Rigid(gapH(12)), gx::Rigid(keyColumn)});
  };
  auto buttons = [&](gx::Context& c) {
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    // The connection test of the typed target; its dialog follows the run (handleKeySave).
    auto test = [&](gx::Context& b) { return zvnButton(th, view.testBtn, "Test connection", kButtonStylePlain, b); };
    auto go = [&](gx::Context& b) {
      return zvnButton(th, view.connectBtn, "Connect securely", kButtonStylePrimary, b);
    };
    return gx::Flex{.axis = gx::Axis::Horizontal}.layout(
        full, {gx::Flexed(1, test), gx::Rigid(gapW(10)), gx::Flexed(2, go)});
  };
  std::vector<WidgetFn> rows{
      zvnViewerLabel(th, "SECURE REMOTE VIEWER", paletteColor(Role::Accent), gx::Weight::Bold, 9),
      zvnViewerLabel(th, "Connect to a remote device", paletteColor(Role::Text), gx::Weight::Bold, 19),
      gapH(7),
      zvnViewerLabel(th, "The session opens here and stays inside ZVN.", paletteColor(Role::MutedText),
                     gx::Weight::Normal, 10),
  };
  if (!errMsg.empty()) {
    rows.push_back(gapH(10));
    rows.push_back([&](gx::Context& c) {
      gx::Context full = c;
      full.cs.min.x = full.cs.max.x;
      return zvnErrorCard(view, errMsg, full);
    });
  }
  rows.push_back(gapH(18));
  rows.push_back(fields);
  rows.push_back(gapH(13));
  rows.push_back(buttons);
  return column(ctx, gx::Alignment::Start, rows);
}

}  // namespace

gx::Dims zvnConnectingView(ui& view, connState state, App& app, std::string_view errMsg, gx::Context& ctx) {
  const int width = std::min(ctx.dp(kConnectCardWidthDp), ctx.cs.max.x);
  gx::Context sized = ctx.withConstraints({{width, 0}, {width, ctx.cs.max.y}});
  const bool progress = state == kStateConnecting || state == kStateWaitingConsent;
  return zvnCard(sized, [&](gx::Context& c) -> gx::Dims {
    if (progress) return progressFace(view, state, app, c);
    return connectForm(view, app, errMsg, c);
  }, kConnectCardInsetDp);
}

}  // namespace viewerapp
