/*
 * Lays out the card that asks for the PIN as one centred column: badge, headings, note, field,
 * optional error and button. The card's width is settled first, then small lambdas and labels are
 * built as named locals, and the column callback strings them together when the card lays out its
 * content. The field and button keep their state in the view between frames; nothing here reads
 * the typed PIN or reacts to a click.
 */
#include "viewerapp/workspace/pin_prompt.h"

#include <algorithm>
#include <vector>

#include "gx/layout.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/viewer_panel.h"

namespace viewerapp {

namespace {

gx::Dims gap(gx::Context& ctx, float heightDp) { return gx::spacer(ctx, 0, heightDp); }

// Works on a copy with the minimum width raised to the maximum, so the child must fill the row
// while the caller's own constraints stay loose.
gx::Context fullWidth(gx::Context& ctx) {
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  return full;
}

}  // namespace

gx::Dims zvnPinPrompt(ui& view, std::string_view pinErr, gx::Context& ctx) {
  // Minimum and maximum both get this width, so the card can't shrink to its content: with 300 px
  // available and 440 dp worth 440 px, it is exactly 300.
  const int width = std::min(ctx.dp(kPinCardWidthDp), ctx.cs.max.x);
  gx::Context sized = ctx.withConstraints({{width, ctx.cs.min.y}, {width, ctx.cs.max.y}});
  const HomeColors& h = homeColors;
  const gx::TextTheme& th = view.th;

  auto badge = [&](gx::Context& c) {
    return zvnHomePanel(c, toGx(h.railPanel), toGx(h.railLine), 14, 18,
                        zvnViewerLabel(th, "•••", toGx(h.railGold), gx::Weight::Normal, 18));
  };
  auto field = [&](gx::Context& c) {
    gx::Context full = fullWidth(c);
    return zvnEditor(th, view.pinEd, "PIN", full);
  };
  auto unlock = [&](gx::Context& c) {
    gx::Context full = fullWidth(c);
    return zvnButton(th, view.pinBtn, "Unlock session", kButtonStylePrimary, full);
  };
  // Widgets are borrowed by the rows: every one of them is a named local.
  const zvnLabel kicker = zvnKicker(th, "PROTECTED DEVICE");
  const zvnViewerLabel title(th, "Enter the unattended-access PIN", toGx(h.text), gx::Weight::Bold, 18);
  const zvnViewerLabel note(th, "The PIN is sent only through the encrypted session.", toGx(h.muted),
                            gx::Weight::Normal, 10);
  // Built even when there is no error, because a label local to the if block below would be gone
  // before the layout call uses the row.
  const zvnViewerLabel error(th, pinErr, paletteColor(Role::Error), gx::Weight::Medium, 10);
  auto gap4 = [](gx::Context& c) { return gap(c, 4); };
  auto gap5 = [](gx::Context& c) { return gap(c, 5); };
  auto gap7 = [](gx::Context& c) { return gap(c, 7); };
  auto gap11 = [](gx::Context& c) { return gap(c, 11); };
  auto gap15 = [](gx::Context& c) { return gap(c, 15); };
  auto gap17 = [](gx::Context& c) { return gap(c, 17); };
  auto column = [&](gx::Context& c) {
    std::vector<gx::FlexChild> rows{gx::Rigid(badge), gx::Rigid(gap15), gx::Rigid(kicker), gx::Rigid(gap4),
                                    gx::Rigid(title), gx::Rigid(gap5),  gx::Rigid(note),   gx::Rigid(gap17),
                                    gx::Rigid(field)};
    // The error brings its own gap: field, 7, error, 11, button with a message; field, 11, button
    // without.
    if (!pinErr.empty()) {
      rows.push_back(gx::Rigid(gap7));
      rows.push_back(gx::Rigid(error));
    }
    rows.push_back(gx::Rigid(gap11));
    rows.push_back(gx::Rigid(unlock));
    return gx::Flex{.axis = gx::Axis::Vertical, .alignment = gx::Alignment::Middle}.layout(c, rows);
  };
  return zvnCard(sized, column, kPinCardInsetDp);
}

}  // namespace viewerapp
