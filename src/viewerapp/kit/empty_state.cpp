/*
 * Draws the workspace icons from unit-square coordinates, and the centred column shown when a
 * workspace has nothing in it. An icon is gathered into one path and stroked once, with filled
 * dots added afterwards. The empty state measures its three parts before drawing them, because the
 * widest one decides where the others are centred.
 */
#include "viewerapp/kit/empty_state.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "gx/layout.h"
#include "gx/text.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/home_kit.h"

namespace viewerapp {

namespace {

// A position as a fraction of the icon's side, so one set of coordinates serves every size.
struct Pt {
  float x, y;
};

}  // namespace

gx::Dims zvnWorkspaceIcon(gx::Context& ctx, int kind, gx::Color color, float sizeDp) {
  const int side = std::max(0, ctx.dp(sizeDp));
  const float s = float(side);
  gx::Path path;
  // Each call begins with moveTo, so several separate strokes can share the one path. A closed
  // outline has to repeat its first point.
  auto line = [&](std::initializer_list<Pt> points) {
    bool first = true;
    for (Pt p : points) {
      if (first) path.moveTo({p.x * s, p.y * s});
      else path.lineTo({p.x * s, p.y * s});
      first = false;
    }
  };
  // Takes two opposite corners of the dot's box and cuts them to whole pixels. With a side of 30,
  // the tunnel's dot from (0, 0.15) to (0.20, 0.35) fills the box from (0, 4) to (6, 10).
  auto dot = [&](Pt a, Pt b) {
    ctx.ops.fillEllipse(gx::RectF(std::trunc(a.x * s), std::trunc(a.y * s), std::trunc(b.x * s), std::trunc(b.y * s)),
                        color);
  };
  switch (kind) {
    case kWorkspaceScreen:
      line({{0.08f, 0.16f}, {0.92f, 0.16f}, {0.92f, 0.70f}, {0.08f, 0.70f}, {0.08f, 0.16f}});
      line({{0.50f, 0.70f}, {0.50f, 0.86f}});
      line({{0.31f, 0.86f}, {0.69f, 0.86f}});
      break;
    case kWorkspaceFiles:
      line({{0.08f, 0.30f}, {0.38f, 0.30f}, {0.47f, 0.40f}, {0.92f, 0.40f}, {0.86f, 0.82f}, {0.12f, 0.82f}, {0.08f, 0.30f}});
      break;
    case kWorkspaceTunnel:
      line({{0.10f, 0.25f}, {0.37f, 0.25f}, {0.63f, 0.75f}, {0.90f, 0.75f}});
      line({{0.72f, 0.57f}, {0.90f, 0.75f}, {0.72f, 0.93f}});
      break;
    case kWorkspaceChat:
      line({{0.10f, 0.18f}, {0.90f, 0.18f}, {0.90f, 0.68f}, {0.42f, 0.68f}, {0.20f, 0.88f}, {0.20f, 0.68f}, {0.10f, 0.68f},
            {0.10f, 0.18f}});
      line({{0.28f, 0.42f}, {0.72f, 0.42f}});
      break;
    case kWorkspaceDrive:
      line({{0.08f, 0.30f}, {0.92f, 0.30f}, {0.92f, 0.70f}, {0.08f, 0.70f}, {0.08f, 0.30f}});
      line({{0.08f, 0.52f}, {0.92f, 0.52f}});
      break;
    default:
      // An unknown kind strokes nothing but still takes up the square, so the layout around it
      // does not shift.
      return {side, side, 0};
  }
  ctx.ops.strokePath(path, float(std::max(1, ctx.dp(1))), color);
  // Dots come after the stroke so that they lie over the lines.
  if (kind == kWorkspaceTunnel) dot({0, 0.15f}, {0.20f, 0.35f});
  if (kind == kWorkspaceDrive) dot({0.70f, 0.57f}, {0.80f, 0.67f});
  return {side, side, 0};
}

gx::Dims zvnEmptyState(const gx::TextTheme& theme, int icon, std::string_view title, std::string_view line,
                       gx::Context& ctx) {
  const gx::Color accent = paletteColor(Role::Accent);
  auto badge = [&](gx::Context& c) {
    return zvnHomePanel(c, gx::Color{16, 150, 215, 19}, gx::kTransparent, 18, 16,
                        [&](gx::Context& ic) { return zvnWorkspaceIcon(ic, icon, accent, 30); });
  };
  auto titleLabel = [&](gx::Context& c) {
    return gx::Label{.font = theme.font(gx::Weight::Bold), .sizeSp = 15, .color = paletteColor(Role::Text),
                     .align = gx::TextAlign::Middle}
        .layout(c, uitext::T(title));
  };
  auto lineLabel = [&](gx::Context& c) {
    return gx::Label{.font = theme.font(), .sizeSp = 10, .color = paletteColor(Role::MutedText),
                     .align = gx::TextAlign::Middle}
        .layout(c, uitext::T(line));
  };
  // Each child measured loosely, then centred across the column's width.
  gx::Context loose = ctx.withConstraints({{0, 0}, {ctx.cs.max.x, gx::kInfinity}});
  // Measuring with no minimum width lets each part keep its natural width, which the centring
  // below relies on.
  gx::Measured parts[] = {gx::measure(loose, badge), gx::measure(loose, titleLabel), gx::measure(loose, lineLabel)};
  // The space after each part, in the order of parts; the last is 0 so that nothing trails the
  // line of text.
  const int gaps[] = {ctx.dp(13), ctx.dp(5), 0};
  int width = ctx.cs.min.x;
  for (const gx::Measured& m : parts) width = std::max(width, m.dims.w);
  int y = 0;
  for (int i = 0; i < 3; ++i) {
    // Integer division keeps the offset on a whole pixel: a part 61 wide in a width of 200 starts
    // at 69. The offset lasts for one pass of the loop, so y is counted from the column's top.
    auto at = ctx.ops.pushOffset({float((width - parts[i].dims.w) / 2), float(y)});
    ctx.ops.call(parts[i].call);
    y += parts[i].dims.h + gaps[i];
  }
  // The parts were measured without a height limit, so the size is fitted to the caller's limits
  // only here.
  gx::Point size = ctx.cs.constrain({width, y});
  return {size.x, size.y, 0};
}

}  // namespace viewerapp
