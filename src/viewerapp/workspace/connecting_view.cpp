#include "viewerapp/workspace/connecting_view.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "gx/layout.h"
#include "uiicon/uiicon.h"
#include "uikit/responsive.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/list_toast.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/connecting_steps.h"
#include "viewerapp/workspace/session_header.h"
#include "viewerapp/workspace/viewer_panel.h"

namespace viewerapp {

namespace {

using WidgetFn = std::function<gx::Dims(gx::Context&)>;

constexpr float kStackedFieldsGapDp = 12;  // between the fields, one under the other
constexpr float kUnderFieldsDp = 13;       // between the fields and the buttons

// Where the two fields, each with its caption, lie on the card: pixels from its top.
struct fieldSpans {
  int hostTop = 0, hostBottom = 0, keyTop = 0, keyBottom = 0;
};

WidgetFn gapH(float dp) {
  return [dp](gx::Context& c) { return gx::spacer(c, 0, dp); };
}
WidgetFn gapW(float dp) {
  return [dp](gx::Context& c) { return gx::spacer(c, dp, 0); };
}

// The rows one under the other; `tops`, when given, receives where each row starts (its rows
// are rigid, so each starts where those above it end).
gx::Dims column(gx::Context& ctx, gx::Alignment alignment, std::vector<WidgetFn>& rows,
                std::vector<int>* tops = nullptr) {
  std::vector<int> heights(rows.size(), 0);
  // The measuring wrappers live in `measured`: a gx::Widget only borrows its callable.
  std::vector<WidgetFn> measured;
  measured.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    measured.push_back([&rows, &heights, i](gx::Context& c) {
      const gx::Dims d = rows[i](c);
      heights[i] = d.h;
      return d;
    });
  }
  std::vector<gx::FlexChild> children;
  for (auto& row : measured) children.push_back(gx::Rigid(row));
  const gx::Dims dims = gx::Flex{.axis = gx::Axis::Vertical, .alignment = alignment}.layout(ctx, children);
  if (tops != nullptr) {
    tops->assign(rows.size(), 0);
    for (size_t i = 1; i < rows.size(); ++i) (*tops)[i] = (*tops)[i - 1] + heights[i - 1];
  }
  return dims;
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

gx::Dims connectForm(ui& view, App& app, std::string_view errMsg, fieldSpans& spans, gx::Context& ctx) {
  const gx::TextTheme& th = view.th;
  int hostHeight = 0, keyHeight = 0;
  bool paired = false;
  auto hostColumn = [&](gx::Context& c) {
    std::vector<WidgetFn> rows{zvnKicker(th, "REMOTE ID OR LAN ADDRESS"), gapH(6), [&](gx::Context& cc) {
                                 gx::Context full = cc;
                                 full.cs.min.x = full.cs.max.x;
                                 return zvnEditor(th, view.hostEd, kTargetHint, full);
                               }};
    const gx::Dims d = column(c, gx::Alignment::Start, rows);
    hostHeight = d.h;
    return d;
  };
  auto keyColumn = [&](gx::Context& c) {
    std::vector<WidgetFn> rows{zvnKicker(th, "E2E KEY"), gapH(6), [&](gx::Context& cc) {
                                 gx::Context full = cc;
                                 full.cs.min.x = full.cs.max.x;
                                 return zvnEditorWith(th, view.e2eKeyEd, "739512",
                                                      [&](gx::Context& t) { return keyTrailing(view, app, t); }, full);
                               }};
    const gx::Dims d = column(c, gx::Alignment::Start, rows);
    keyHeight = d.h;
    return d;
  };
  auto fields = [&](gx::Context& c) -> gx::Dims {
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    // Two columns when half the width less 8 dp leaves at least 240 dp for each.
    paired = uikit::Pair(full);
    if (paired) {
      return gx::Flex{.axis = gx::Axis::Horizontal}.layout(
          full, {gx::Flexed(1, hostColumn), gx::Rigid(gapW(8)), gx::Flexed(1, keyColumn)});
    }
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        full, {gx::Rigid(hostColumn), gx::Rigid(gapH(kStackedFieldsGapDp)), gx::Rigid(keyColumn)});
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
  const size_t fieldsRow = rows.size();
  rows.push_back(fields);
  rows.push_back(gapH(kUnderFieldsDp));
  rows.push_back(buttons);
  std::vector<int> tops;
  const gx::Dims dims = column(ctx, gx::Alignment::Start, rows, &tops);
  spans.hostTop = tops[fieldsRow];
  spans.hostBottom = spans.hostTop + hostHeight;
  spans.keyTop = paired ? spans.hostTop : spans.hostBottom + ctx.dp(kStackedFieldsGapDp);
  spans.keyBottom = spans.keyTop + keyHeight;
  return dims;
}

// The field that took the key focus since the last frame, scrolled into view whole with its
// caption and `margin` pixels of the card around them, so that it does not end at the tab's very
// edge (a Tab into the key field below the fold, say). A field that keeps the focus is left where
// the wheel puts it.
void revealFocusedField(ui& view, const fieldSpans& spans, bool scrolling, int margin) {
  const connectField focused = view.hostEd.editor.focused()    ? connectField::Target
                               : view.e2eKeyEd.editor.focused() ? connectField::Key
                                                                 : connectField::None;
  const connectField before = std::exchange(view.connectFocus, focused);
  if (!scrolling || focused == connectField::None || focused == before) return;
  const int top = (focused == connectField::Target ? spans.hostTop : spans.keyTop) - margin;
  const int bottom = (focused == connectField::Target ? spans.hostBottom : spans.keyBottom) + margin;
  // One element: its offset is how far the card is scrolled.
  const gx::ListPosition& shown = view.connectList.list.position;
  if (top < shown.offset) {
    view.connectList.list.scrollBy(top - shown.offset);
  } else if (bottom > shown.offset + shown.viewport) {
    view.connectList.list.scrollBy(std::min(bottom - shown.offset - shown.viewport, top - shown.offset));
  }
}

}  // namespace

gx::Dims zvnConnectingView(ui& view, connState state, App& app, std::string_view errMsg, gx::Context& ctx) {
  const gx::Point area = ctx.cs.max;
  const bool progress = state == kStateConnecting || state == kStateWaitingConsent;
  // The other face starts at its top (an attempt's error card above the fields).
  if (std::exchange(view.connectShowedProgress, progress) != progress) view.connectList.list.scrollTo(0);
  fieldSpans spans;
  // The card at the height of its content, centred across the area.
  auto centredCard = [&](gx::Context& c) {
    return gx::align(c, gx::Direction::N, [&](gx::Context& cc) {
      const int width = std::min(cc.dp(kConnectCardWidthDp), cc.cs.max.x);
      gx::Context sized = cc.withConstraints({{width, 0}, {width, gx::kInfinity}});
      return zvnCard(sized, [&](gx::Context& inner) -> gx::Dims {
        if (progress) return progressFace(view, state, app, inner);
        return connectForm(view, app, errMsg, spans, inner);
      }, kConnectCardInsetDp);
    });
  };
  gx::Context across = ctx.withConstraints({{area.x, 0}, {area.x, gx::kInfinity}});
  const gx::Measured card = gx::measure(across, centredCard);
  const int inset = ctx.dp(kConnectCardInsetDp);
  for (int* y : {&spans.hostTop, &spans.hostBottom, &spans.keyTop, &spans.keyBottom}) *y += inset;
  const bool fits = card.dims.h <= area.y;
  // As much of the card around the field as lies between the fields and the buttons.
  revealFocusedField(view, spans, !fits && !progress, ctx.dp(kUnderFieldsDp));
  if (fits) {
    view.connectList.list.scrollTo(0);  // made short again, the tab shows the card from its top
    auto at = ctx.ops.pushOffset({0, float((area.y - card.dims.h) / 2)});
    ctx.ops.call(card.call);
    return {area.x, area.y, 0};
  }
  // Too short for the card: it stands at the top and scrolls, rather than squeeze its parts over
  // each other.
  return zvnList(view.th, view.connectList, 1, [&](gx::Context& c, int) {
    c.ops.call(card.call);
    return card.dims;
  }, ctx);
}

}  // namespace viewerapp
