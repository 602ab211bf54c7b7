// The button row of a dialog: the buttons at their natural widths, those of the left group from
// the card's left inner edge and those of the right group up to its right inner edge, 8 dp apart.
// A row that does not fit the card (long labels in some languages, large text in a small window)
// breaks instead of cutting a label: the left group takes a line of its own, the right group the
// lines below it, each group wrapping as a line fills. Only a button wider than the whole card
// is narrowed (and its label cut), since no line could hold it.
//
//   dialogButtons(ctx, {cancel}, {skip, keepBoth, overwrite});
#include <algorithm>
#include <vector>

#include "gx/layout.h"
#include "viewerapp/window/dialog_frame.h"

namespace viewerapp {
namespace {

// One line of buttons: where each starts, in order, and the line's height.
struct buttonLine {
  std::vector<size_t> items;  // indexes into the measured buttons
  int width = 0;
  int height = 0;
};

// Greedy lines: a button goes on the current line while it fits after the gap.
std::vector<buttonLine> breakIntoLines(const std::vector<gx::Measured>& buttons, size_t from, size_t to, int width,
                                       int gap) {
  std::vector<buttonLine> lines;
  for (size_t i = from; i < to; ++i) {
    const gx::Dims d = buttons[i].dims;
    if (d.w == 0 && d.h == 0) continue;  // an empty widget takes no place
    if (lines.empty() || lines.back().width + gap + d.w > width) lines.emplace_back();
    buttonLine& line = lines.back();
    if (!line.items.empty()) line.width += gap;
    line.items.push_back(i);
    line.width += d.w;
    line.height = std::max(line.height, d.h);
  }
  return lines;
}

// Replays the line's buttons from x, centred on the line's height, at y.
void placeLine(gx::Context& ctx, const std::vector<gx::Measured>& buttons, const buttonLine& line, int x, int y,
               int gap) {
  for (const size_t i : line.items) {
    const gx::Dims d = buttons[i].dims;
    auto at = ctx.ops.pushOffset({float(x), float(y + (line.height - d.h) / 2)});
    ctx.ops.call(buttons[i].call);
    x += d.w + gap;
  }
}

}  // namespace

gx::Dims dialogButtons(gx::Context& ctx, std::span<const gx::Widget> left, std::span<const gx::Widget> right) {
  const int width = ctx.cs.max.x;
  const int gap = ctx.dp(kDialogButtonGapDp);
  // Natural widths first; a button wider than the card is laid out again at the card's width.
  gx::Context natural = ctx.withConstraints({{0, 0}, {gx::kInfinity, ctx.cs.max.y}});
  gx::Context bounded = ctx.withConstraints({{0, 0}, {width, ctx.cs.max.y}});
  std::vector<gx::Measured> buttons;
  buttons.reserve(left.size() + right.size());
  for (const auto group : {left, right}) {
    for (const gx::Widget& button : group) {
      gx::Measured m = gx::measure(natural, button);
      if (m.dims.w > width) m = gx::measure(bounded, button);
      buttons.push_back(std::move(m));
    }
  }
  const std::vector<buttonLine> leftLines = breakIntoLines(buttons, 0, left.size(), gx::kInfinity, gap);
  const std::vector<buttonLine> rightLines = breakIntoLines(buttons, left.size(), buttons.size(), gx::kInfinity, gap);
  const int leftWidth = leftLines.empty() ? 0 : leftLines[0].width;
  const int rightWidth = rightLines.empty() ? 0 : rightLines[0].width;
  const bool both = leftWidth > 0 && rightWidth > 0;
  if (leftWidth + rightWidth + (both ? gap : 0) <= width) {
    // One line, as the card has room for: the left group at the left edge, the right at the right.
    const int height = std::max(leftLines.empty() ? 0 : leftLines[0].height, rightLines.empty() ? 0 : rightLines[0].height);
    buttonLine leftLine = leftLines.empty() ? buttonLine{} : leftLines[0];
    buttonLine rightLine = rightLines.empty() ? buttonLine{} : rightLines[0];
    leftLine.height = rightLine.height = height;
    placeLine(ctx, buttons, leftLine, 0, 0, gap);
    placeLine(ctx, buttons, rightLine, width - rightWidth, 0, gap);
    return {width, height, 0};
  }
  // Lines of their own: the left group's from the left edge, then the right group's, each line
  // ending at the right edge.
  int y = 0;
  auto lineGap = [&] {
    if (y > 0) y += gap;
  };
  for (const buttonLine& line : breakIntoLines(buttons, 0, left.size(), width, gap)) {
    lineGap();
    placeLine(ctx, buttons, line, 0, y, gap);
    y += line.height;
  }
  for (const buttonLine& line : breakIntoLines(buttons, left.size(), buttons.size(), width, gap)) {
    lineGap();
    placeLine(ctx, buttons, line, width - line.width, y, gap);
    y += line.height;
  }
  return {width, y, 0};
}

gx::Dims dialogButtonRow(gx::Context& ctx, gx::Widget left, gx::Widget right) {
  const gx::Widget lefts[] = {left}, rights[] = {right};
  return dialogButtons(ctx, lefts, rights);
}

}  // namespace viewerapp
