/*
 * Builds the texts of the session header's chips, draws the chips, and decides when the access
 * toast goes up. The access chip and the access line work together through two stamps: a click on
 * the chip renews the session's accessSince, and the line raises the toast when that stamp is
 * newer than the view's accessToasted. The line therefore has to run after the chip in a frame, or
 * the toast comes a frame late. The key chip and the pill read hover to pick their colours, but
 * their clicks are not handled here.
 */
#include "viewerapp/workspace/header_chips.h"

#include "base/text.h"
#include "gx/layout.h"
#include "gx/text.h"
#include "uiicon/uiicon.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/access_sentence.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/session_colors.h"
#include "viewerapp/kit/viewer_marks.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/frame_snapshot.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/session_header.h"
#include "viewerapp/workspace/viewer_panel.h"

namespace viewerapp {

namespace {

inline constexpr gx::Color kYellow = toGx(kBrandYellow);
inline constexpr gx::Color kNavy = toGx(kBrandNavy);

gx::Dims gapW(gx::Context& ctx, float widthDp) { return gx::spacer(ctx, widthDp, 0); }

}  // namespace

std::string accessToastText(const AppSnapshot& s) {
  std::string text = accessSentence(s.hostCaps, s.hostFolder);
  if (text.empty()) text = s.accessLine;
  if (text.empty()) return {};
  const std::string until(uitext::T(s.accessUntil));
  if (!until.empty()) {
    // The separator takes the place of one closing ".": "View only." with "until 18:00" gives
    // "View only  ·  until 18:00". Without an end text the sentence keeps its full stop.
    if (base::endsWith(text, ".")) text.pop_back();
    text += "  ·  " + until;
  }
  return text;
}

std::string accessChipText(std::string_view summary, std::string_view until) {
  const std::string sum(uitext::T(summary)), end(uitext::T(until));
  if (!sum.empty() && !end.empty()) return sum + " · " + end;
  return !sum.empty() ? sum : end;
}

std::string controlPillCount(App& app) {
  const int others = app.Others();
  return others > 0 ? std::to_string(others) : std::string();
}

gx::Dims zvnHostKeyChip(ui& view, App& app, gx::Context& ctx) {
  // The lookup uses the text now in the host field, so the chip changes as that text is edited.
  const bool own = app.e2eHostHasOwnKey(view.hostEd.editor.text());
  const bool hovered = view.keyBtn.hovered(ctx);
  gx::Color fill = paletteColor(Role::ControlFill), ink = paletteColor(Role::MutedText);
  // A key of the target's own outranks hover, so the yellow chip looks the same under the pointer.
  if (own) {
    fill = kYellow;
    ink = kNavy;
  } else if (hovered) {
    fill = chromeColor(3).withAlpha(24);
    ink = paletteColor(Role::Text);
  }
  return view.keyBtn.layout(ctx, [&](gx::Context& c) {
    return zvnViewerPanel(c, fill, 8, [&](gx::Context& cc) { return uiicon::Draw(cc, uiicon::Key, ink, 15); }, 8);
  });
}

gx::Dims zvnControlPill(ui& view, App& app, bool control, gx::Context& ctx) {
  const gx::Color ink = control ? paletteColor(Role::Success) : chromeColor(4);
  gx::Color fill = chromeColor(3).withAlpha(10);
  // Hover outranks a waiting request: the yellow tint gives way while the pointer is on the pill.
  if (view.controlPillBtn.hovered(ctx)) {
    fill = chromeColor(3).withAlpha(26);
  } else if (app.Ask()) {
    fill = kYellow.withAlpha(42);
  }
  const std::string count = controlPillCount(app);
  const std::string badge = count.empty() ? std::string() : "+" + count;
  return view.controlPillBtn.layout(ctx, [&](gx::Context& c) {
    return zvnViewerPanel(c, fill, 8, [&](gx::Context& cc) {
      // With no other viewer the gap and the badge take zero size, so the row keeps the same five
      // children; with two others the badge reads "+2".
      auto badgeGap = [&](gx::Context& g) { return badge.empty() ? gx::Dims{} : gapW(g, 7); };
      auto badgeChip = [&](gx::Context& g) -> gx::Dims {
        if (badge.empty()) return {};
        return zvnViewerPanel(g, kYellow, 8, [&](gx::Context& gg) {
          return gx::Label{.font = view.th.font(gx::Weight::Bold), .sizeSp = 8, .color = kNavy}.layout(gg, badge);
        }, 4);
      };
      return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
          cc, {gx::Rigid([&](gx::Context& g) { return statusDotViewer(g, ink, 7); }),
               gx::Rigid([](gx::Context& g) { return gapW(g, 7); }),
               gx::Rigid(zvnViewerLabel(view.th, control ? kControlOnText : kViewOnlyText, ink, gx::Weight::Bold, 9)),
               gx::Rigid(badgeGap), gx::Rigid(badgeChip)});
    }, 10);
  });
}

gx::Dims zvnAccessChip(ui& view, App& app, const frameSnap& fs, gx::Context& ctx) {
  const std::string text = accessChipText(fs.s.accessSummary, fs.s.accessUntil);
  if (text.empty() || fs.s.state != kStateConnected) return {};
  // Handled while drawn: the access line, laid out right after the header, shows the toast again.
  if (view.accessChipBtn.clicked(ctx)) app.stampAccessSince();
  const gx::Color fill = view.accessChipBtn.hovered(ctx) ? chromeColor(3).withAlpha(24) : paletteColor(Role::ControlFill);
  // The host's words on one line, cut with "…" to the width the header gives; the toast the chip
  // shows again tells the access in full.
  return view.accessChipBtn.layout(ctx, [&](gx::Context& c) {
    return zvnViewerPanel(c, fill, 8, [&](gx::Context& l) {
      return gx::Label{.font = view.th.font(gx::Weight::Bold), .sizeSp = 10, .color = paletteColor(Role::Text),
                       .maxLines = 1}
          .layout(l, uitext::T(text));
    }, 8);
  });
}

gx::Dims zvnAccessLine(ui& view, App& app, gx::Context& /*ctx*/) {
  // Taken anew here, so that a click the chip handled earlier in this frame already shows in
  // accessSince.
  const AppSnapshot s = app.snapshot();
  if (s.state != kStateConnected || s.accessSince == base::WallTime{} || s.accessSince <= view.accessToasted) return {};
  const std::string text = accessToastText(s);
  // accessToasted is left alone here, so a report without text can still raise its toast under the
  // same stamp once it has some.
  if (text.empty()) return {};
  view.receipt.showToastFor(text, kAccessToastTime);
  // Makes the two stamps equal, which the "<=" above turns away; without it the toast would be
  // raised again on each frame.
  view.accessToasted = s.accessSince;
  return {};
}

}  // namespace viewerapp
