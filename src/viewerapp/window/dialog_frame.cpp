/*
 * Draws the shell shared by a tab's dialogs, a scrim with a centred card, and builds two
 * confirmations on it. The confirmations give their texts and button widgets to one helper, which
 * stacks them in a column and passes that column to modal as the body. Order matters throughout:
 * what is recorded later lies above what came earlier, both in the picture and for presses. The
 * clickables live in the view, and nothing here asks whether they were clicked.
 */
#include "viewerapp/window/dialog_frame.h"

#include <algorithm>
#include <vector>

#include "gx/layout.h"
#include "gx/text.h"
#include "uikit/button.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/window/ui.h"

namespace viewerapp {

namespace {

gx::Dims gap(gx::Context& ctx, float heightDp) { return gx::spacer(ctx, 0, heightDp); }

// The tag of the area under a card whose blank parts keep their presses (blankCardPress).
const char kCardStop = 0;

// The body of a confirmation: heading, 6 dp, one or two muted lead paragraphs at 13 sp (an empty
// second one is left out), 14 dp, buttons.
gx::Dims confirmation(ui& view, gx::Context& ctx, std::string_view title, std::string_view line1,
                      std::string_view line2, gx::Widget left, gx::Widget right) {
  const gx::Color muted = paletteColor(Role::MutedText);
  // The body captures the arguments by reference, which holds because modal measures it before
  // returning.
  return modal(view, ctx, [&](gx::Context& c) {
    // The flex children borrow their widgets: each lives as long as the layout.
    const auto heading = [&](gx::Context& cc) { return hdr(cc, view.th, title); };
    const auto small = [](gx::Context& cc) { return gap(cc, 6); };
    const auto large = [](gx::Context& cc) { return gap(cc, 14); };
    const auto buttons = [&](gx::Context& cc) { return dialogButtonRow(cc, left, right); };
    const lbl first(view.th, line1, muted, 13), second(view.th, line2, muted, 13);
    std::vector<gx::FlexChild> rows{gx::Rigid(heading), gx::Rigid(small), gx::Rigid(first)};
    if (!line2.empty()) rows.push_back(gx::Rigid(second));
    rows.push_back(gx::Rigid(large));
    rows.push_back(gx::Rigid(buttons));
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, rows);
  });
}

}  // namespace

gx::Dims rigidRows(gx::Context& ctx, const dialogRows& rows, gx::Axis axis) {
  std::vector<gx::FlexChild> children;
  children.reserve(rows.size());
  // Taken by reference because a flex child borrows its widget; a copy made per turn would be gone
  // before the layout runs.
  for (const auto& row : rows) children.push_back(gx::Rigid(row));
  const gx::Alignment align = axis == gx::Axis::Horizontal ? gx::Alignment::Middle : gx::Alignment::Start;
  return gx::Flex{.axis = axis, .alignment = align}.layout(ctx, children);
}

gx::Dims listOverStop(gx::Context& ctx, gx::Tag tag, gx::Widget list) {
  // Measured first because the area below needs the list's size, then replayed after it so that
  // the list's own controls lie on top.
  gx::Measured drawn = gx::measure(ctx, list);
  ctx.ops.hitArea(gx::RectF::ofSize(float(drawn.dims.w), float(drawn.dims.h)), tag);
  ctx.ops.call(drawn.call);
  return drawn.dims;
}

gx::Dims modal(ui& view, gx::Context& ctx, gx::Widget body, blankCardPress blank) {
  const gx::Point area = ctx.cs.max;
  ctx.ops.fillRect(gx::RectF::ofSize(float(area.x), float(area.y)), kScrimColor);
  // Tight constraints make the scrim's clickable cover the whole area, so a press beside the card
  // lands on it.
  gx::Context whole = ctx.withConstraints(gx::Constraints::tight(area));
  view.modalScrim.cursor = gx::Cursor::Default;
  view.modalScrim.layout(whole, [&](gx::Context& c) { return gx::Dims{c.cs.max.x, c.cs.max.y, 0}; });

  // At one pixel per dp, an area 400 wide gives min(460, 368) = 368, leaving 16 on each side; an
  // area 20 wide would give -12, which is raised to 0.
  const int width = std::max(0, std::min(ctx.dp(kDialogWidthDp), area.x - ctx.dp(32)));
  // Equal minimum and maximum fix the width, while the height follows the body up to that of the
  // area.
  gx::Context cardCtx = ctx.withConstraints({{width, 0}, {width, area.y}});
  gx::Measured card = gx::measure(cardCtx, [&](gx::Context& c) { return panel(c, body); });
  // Centring needs the card's size, hence the measuring above. The offset lasts as long as `at`,
  // so it moves both the stop area and the card.
  auto at = ctx.ops.pushOffset({float((area.x - card.dims.w) / 2), float((area.y - card.dims.h) / 2)});
  // Under the card's controls, an area that takes the presses on its blank parts.
  if (blank == blankCardPress::StaysOnCard) {
    // Recorded after the scrim's area and before the card, so it covers the first and leaves the
    // card's buttons reachable. The address of kCardStop serves as the tag; its value plays no
    // part.
    ctx.ops.hitArea(gx::RectF::ofSize(float(card.dims.w), float(card.dims.h)), &kCardStop);
  }
  ctx.ops.call(card.call);
  return {area.x, area.y, 0};
}

gx::Dims hdr(gx::Context& ctx, const gx::TextTheme& theme, std::string_view text) {
  // Weight 650 lies between the built-in faces; the bold face draws it.
  return gx::Label{.font = theme.font(gx::Weight(650)), .sizeSp = 15, .color = paletteColor(Role::Text)}.layout(
      ctx, uitext::T(text));
}

// Takes the untranslated label, as hdr does with its text. The button holds pointers to the theme
// and the clickable, so both must outlive the Layout call; the clickable has to be kept between
// frames.
gx::Dims modalBtn(gx::Context& ctx, std::string_view label, const gx::TextTheme& theme, gx::Clickable& click,
                  gx::Color fill, gx::Color ink) {
  return uikit::Button{.Kind = 0, .Text = uitext::T(label), .Theme = &theme, .Click = &click}.Layout(
      ctx, fill, ink, gx::kTransparent, gx::kTransparent, gx::kTransparent, gx::kTransparent);
}

gx::Dims restartModal(ui& view, gx::Context& ctx) {
  // Keeps the joined text alive, since confirmation receives it just as a view. The empty second
  // paragraph drops a row, leaving five in the column.
  const std::string lead = joinedSentence({"The remote machine reboots now; the viewer auto-reconnects",
                                           "when it's back (you may need to Accept / enter the PIN again)."});
  return confirmation(
      view, ctx, "Restart the remote PC?", lead, "",
      [&](gx::Context& c) {
        return modalBtn(c, "Cancel", view.th, view.restartCancelBtn, paletteColor(Role::ControlFill),
                        paletteColor(Role::Text));
      },
      [&](gx::Context& c) {
        return modalBtn(c, "Restart", view.th, view.restartOkBtn, paletteColor(Role::Error), gx::kWhite);
      });
}

// Both lead paragraphs are given, so the column has six rows. The left button stays in the session
// and the right one, in the error colour, ends it.
gx::Dims disconnectModal(ui& view, gx::Context& ctx) {
  return confirmation(
      view, ctx, "End this session?", "Control of the remote machine stops and the encrypted route closes.",
      "Any transfer still running is cut off; the remote machine keeps running.",
      [&](gx::Context& c) {
        return modalBtn(c, "Stay", view.th, view.discCancelBtn, paletteColor(Role::ControlFill),
                        paletteColor(Role::Text));
      },
      [&](gx::Context& c) {
        return modalBtn(c, "Disconnect", view.th, view.discOkBtn, paletteColor(Role::Error), gx::kWhite);
      });
}

}  // namespace viewerapp
