#include "viewerapp/workspace/files/entry_icon.h"

#include <array>
#include <cmath>

#include "viewerapp/kit/colors.h"

namespace viewerapp {

namespace {

constexpr gx::Color kFolderColor{230, 176, 77, 255};
constexpr gx::Color kPageColor{184, 192, 208, 255};

// A rectangle of the glyph in dp from its top-left corner; `cut` takes the panel colour.
struct glyphRect {
  float x0, y0, x1, y1;
  bool cut = false;
};

constexpr std::array<glyphRect, 2> kFolder{{{1, 4, 8, 6.5f}, {1, 6, 17, 15}}};
// The page, its cut top-right corner, and the fold along the cut's lower edge, in this order.
constexpr std::array<glyphRect, 3> kFile{{{3, 1, 15, 16}, {11, 1, 15, 5, true}, {11, 4, 15, 5}}};

// dp to px, halves away from zero.
float px(const gx::Context& ctx, float dp) { return std::round(dp * ctx.metric.pxPerDp); }

template <size_t N>
void paint(gx::Context& ctx, const std::array<glyphRect, N>& rects, gx::Color color) {
  for (const glyphRect& r : rects) {
    const gx::RectF box{{px(ctx, r.x0), px(ctx, r.y0)}, {px(ctx, r.x1), px(ctx, r.y1)}};
    ctx.ops.fillRect(box, r.cut ? paletteColor(Role::Panel) : color);
  }
}

}  // namespace

gx::Dims entryIcon(entryKind kind, gx::Context& ctx) {
  if (kind == entryKind::Folder) {
    paint(ctx, kFolder, kFolderColor);
  } else {
    paint(ctx, kFile, kPageColor);
  }
  return {static_cast<int>(px(ctx, kEntryIconWidthDp)), static_cast<int>(px(ctx, kEntryIconHeightDp)), 0};
}

}  // namespace viewerapp
