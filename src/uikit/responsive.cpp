/*
 * Chooses between one line and a stacked arrangement from the context's maximum width. Row first
 * collects flex children, then lays them out either directly or as the lower row of a vertical
 * flex. Wrap only forwards to the toolkit's flow layout.
 */
#include "uikit/responsive.h"

#include <vector>

namespace uikit {

bool Narrow(const gx::Context& ctx) { return ctx.cs.max.x < ctx.dp(kNarrowWidthDp); }

// At one pixel per dp, 488 gives (488 − 8) / 2 = 240 and passes; 487 gives 239 and fails.
bool Pair(const gx::Context& ctx) { return (ctx.cs.max.x - ctx.dp(kGapDp)) / 2 >= ctx.dp(kPairColumnDp); }

gx::Dims gapW(gx::Context& ctx) { return gx::spacer(ctx, kGapDp, 0); }
gx::Dims gapH(gx::Context& ctx) { return gx::spacer(ctx, 0, kGapDp); }

namespace {

gx::Dims fullWidth(gx::Context& ctx, gx::Widget w) {
  // The raised minimum goes on a copy, so the caller's context keeps its own constraints for later
  // widgets.
  gx::Context c = ctx;
  c.cs.min.x = c.cs.max.x;
  return w(c);
}

}  // namespace

gx::Dims Row(gx::Context& ctx, gx::Widget lead, std::span<const gx::Widget> items) {
  // Must come before items.front() below, which needs at least one item.
  if (items.empty()) return lead(ctx);
  auto gap = [](gx::Context& c) { return gapW(c); };
  std::vector<gx::FlexChild> line;
  line.reserve(items.size() * 2 + 1);
  if (!Narrow(ctx)) {
    line.push_back(gx::Flexed(1, lead));
    for (const gx::Widget& item : items) {
      line.push_back(gx::Rigid(gap));
      line.push_back(gx::Rigid(item));
    }
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(ctx, line);
  }
  const gx::Widget single = items.front();
  // Holds single by reference and runs only in the final layout, so single must live at function
  // scope.
  auto stretched = [&](gx::Context& c) { return fullWidth(c, single); };
  if (items.size() == 1) {
    line.push_back(gx::Flexed(1, stretched));
  } else {
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) line.push_back(gx::Rigid(gap));
      line.push_back(gx::Rigid(items[i]));
    }
  }
  auto leadRow = [&](gx::Context& c) { return fullWidth(c, lead); };
  auto gapRow = [](gx::Context& c) { return gapH(c); };
  auto itemRow = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(c, line);
  };
  return gx::Flex{.axis = gx::Axis::Vertical, .alignment = gx::Alignment::Start}.layout(
      ctx, {gx::Rigid(leadRow), gx::Rigid(gapRow), gx::Rigid(itemRow)});
}

gx::Dims Wrap(gx::Context& ctx, int lineGapPx, std::span<const gx::Widget> children) {
  return gx::Wrap{.lineGap = lineGapPx}.layout(ctx, children);
}

}  // namespace uikit
