/*
 * Containers here work in two passes: measure runs a child once, recording its drawing while
 * learning its size, and the recording is replayed under an offset once the position is known.
 * Flex, Stack, Wrap and align follow that path, since their offsets depend on sizes. Inset knows
 * its offset from the padding alone and draws its child directly, and spacer draws nothing. Sizes
 * are whole pixels, and baselines are passed upwards as distances from the bottom edge, with 0
 * meaning no text.
 */
#include "gx/layout.h"

#include <algorithm>

namespace gx {

namespace {

// These helpers let Flex do its arithmetic once in main and cross lengths, for rows and columns
// alike.
int mainOf(Axis a, Point p) { return a == Axis::Horizontal ? p.x : p.y; }
int crossOf(Axis a, Point p) { return a == Axis::Horizontal ? p.y : p.x; }
Point pointOf(Axis a, int main, int cross) { return a == Axis::Horizontal ? Point{main, cross} : Point{cross, main}; }
Constraints constraintsOf(Axis a, int mainMin, int mainMax, int crossMin, int crossMax) {
  return {pointOf(a, mainMin, crossMin), pointOf(a, mainMax, crossMax)};
}

struct Placed {
  Dims dims;
  CallOp call;
};

// A small stack buffer for the common case of few children.
template <class T, size_t N>
class SmallVector {
 public:
  explicit SmallVector(size_t n) : size_(n) {
    // The heap is used only when n exceeds N; operator[] makes the same test, so the size must
    // stay as constructed.
    if (n > N) heap_.resize(n);
  }
  T& operator[](size_t i) { return size_ > N ? heap_[i] : inline_[i]; }

 private:
  size_t size_;
  T inline_[N];
  std::vector<T> heap_;
};

}  // namespace

// The child's drawing shows up only where the returned call is replayed; dropping the call drops
// the drawing.
Measured measure(Context& ctx, Widget child) {
  Recording rec = ctx.ops.record();
  Dims d = child(ctx);
  return {d, rec.stop()};
}

// Fixed children are measured first, in order, and flexed ones then share what is left by weight.
// Results are stored by child index, so placement and drawing keep the list order whatever the
// order of measuring.
Dims Flex::layout(Context& ctx, std::span<const FlexChild> children) const {
  const Constraints cs = ctx.cs;
  const int mainMin = mainOf(axis, cs.min), mainMax = mainOf(axis, cs.max);
  const int crossMin = crossOf(axis, cs.min), crossMax = crossOf(axis, cs.max);
  const size_t n = children.size();
  SmallVector<Placed, 16> placed(n);
  int size = 0;
  int remaining = mainMax;
  float totalWeight = 0;
  for (const FlexChild& c : children) {
    if (c.flexed) totalWeight += c.weight;
  }
  for (size_t i = 0; i < n; ++i) {
    if (children[i].flexed) continue;
    // A fixed child may take whatever the earlier ones left, so late children can be offered 0.
    Context cctx = ctx.withConstraints(constraintsOf(axis, 0, remaining, crossMin, crossMax));
    Measured m = measure(cctx, children[i].widget);
    placed[i] = {m.dims, m.call};
    int sz = mainOf(axis, m.dims.size());
    size += sz;
    // Held at 0 because a child may report more than it was offered.
    remaining = std::max(0, remaining - sz);
  }
  // Shares are computed from this fixed total; remaining shrinks as children are measured and
  // would skew later shares.
  const int flexTotal = remaining;
  float fraction = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!children[i].flexed) continue;
    int flexSize = 0;
    if (remaining > 0 && totalWeight > 0) {
      float childSize = float(flexTotal) * children[i].weight / totalWeight;
      // The rounding error is carried to the next child so that the shares add up. For 100 px and
      // three equal weights, each share is 33.33 and the sizes come out as 33, 34 and 33.
      flexSize = int(childSize + fraction + 0.5f);
      fraction = childSize - float(flexSize) + fraction;
      flexSize = std::clamp(flexSize, 0, remaining);
    }
    // Minimum and maximum are equal, so a flexed child is asked to fill its share exactly. With no
    // room left it still runs, at length 0.
    Context cctx = ctx.withConstraints(constraintsOf(axis, flexSize, flexSize, crossMin, crossMax));
    Measured m = measure(cctx, children[i].widget);
    placed[i] = {m.dims, m.call};
    int sz = mainOf(axis, m.dims.size());
    size += sz;
    remaining = std::max(0, remaining - sz);
  }
  int maxCross = crossMin;
  int maxBaseline = 0;
  for (size_t i = 0; i < n; ++i) {
    const Dims& d = placed[i].dims;
    maxCross = std::max(maxCross, crossOf(axis, d.size()));
    // Dims counts the baseline from the bottom; here it is turned into a distance from the top,
    // which is what a row has to line up.
    if (axis == Axis::Horizontal && d.baseline != 0) maxBaseline = std::max(maxBaseline, d.h - d.baseline);
  }
  // Spacing only hands out what the children lack to reach the minimum length. With a minimum of 0
  // every spacing mode packs them tightly.
  int space = mainMin > size ? mainMin - size : 0;
  int count = int(n);
  int mainPos = 0;
  switch (spacing) {
    case Spacing::Sides: mainPos += space / 2; break;
    case Spacing::Start: mainPos += space; break;
    // With 40 px to spare and three children, Evenly puts 10 before, between and after them.
    // Around puts 6 at each end and 13 in each gap.
    case Spacing::Evenly: mainPos += space / (1 + count); break;
    case Spacing::Around: if (count > 0) mainPos += space / (count * 2); break;
    default: break;
  }
  for (size_t i = 0; i < n; ++i) {
    const Dims& d = placed[i].dims;
    int cross = 0;
    switch (alignment) {
      case Alignment::End: cross = maxCross - crossOf(axis, d.size()); break;
      case Alignment::Middle: cross = (maxCross - crossOf(axis, d.size())) / 2; break;
      case Alignment::Baseline:
        // A child whose baseline is 12 below its top, beside one at 20, moves down by 8. Children
        // without text stay at the top.
        if (axis == Axis::Horizontal && d.baseline != 0) cross = maxBaseline - (d.h - d.baseline);
        break;
      default: break;
    }
    {
      auto at = ctx.ops.pushOffset(PointF(pointOf(axis, mainPos, cross)));
      ctx.ops.call(placed[i].call);
    }
    mainPos += mainOf(axis, d.size());
    // No gap follows the last child; the trailing space is added after the loop.
    if (i + 1 < n) {
      switch (spacing) {
        case Spacing::Evenly: mainPos += space / (1 + count); break;
        case Spacing::Around: mainPos += space / count; break;
        case Spacing::Between: if (count > 1) mainPos += space / (count - 1); break;
        default: break;
      }
    }
  }
  switch (spacing) {
    case Spacing::Sides: mainPos += space / 2; break;
    case Spacing::End: mainPos += space; break;
    case Spacing::Evenly: mainPos += space / (1 + count); break;
    case Spacing::Around: if (count > 0) mainPos += space / (count * 2); break;
    default: break;
  }
  // Integer division can lose a few pixels, as in Around's 6 + 13 + 13 + 6 = 38 of 40;
  // constraining lifts the length back to the minimum.
  Point sz = cs.constrain(pointOf(axis, mainPos, maxCross));
  int baseline = 0;
  if (axis == Axis::Horizontal && maxBaseline != 0) baseline = sz.y - maxBaseline;
  if (axis == Axis::Vertical && n > 0 && placed[0].dims.baseline != 0) {
    // A column's baseline is its first child's, measured from the column's bottom.
    baseline = sz.y - (placed[0].dims.h - placed[0].dims.baseline);
  }
  return {sz.x, sz.y, baseline};
}

// Ordinary children set the size first, so that expanded ones can be told to cover it. Replay
// follows the list order, so an expanded child listed first is drawn beneath the others.
Dims Stack::layout(Context& ctx, std::span<const StackChild> children) const {
  const size_t n = children.size();
  SmallVector<Placed, 8> placed(n);
  Point maxSize{0, 0};
  for (size_t i = 0; i < n; ++i) {
    if (children[i].expanded) continue;
    Context cctx = ctx.withConstraints({{0, 0}, ctx.cs.max});
    Measured m = measure(cctx, children[i].widget);
    placed[i] = {m.dims, m.call};
    maxSize = {std::max(maxSize.x, m.dims.w), std::max(maxSize.y, m.dims.h)};
  }
  for (size_t i = 0; i < n; ++i) {
    if (!children[i].expanded) continue;
    Point min{std::max(maxSize.x, ctx.cs.min.x), std::max(maxSize.y, ctx.cs.min.y)};
    // The wanted minimum is capped by the maximum, so that the constraints stay consistent even
    // when a child came out too large.
    Context cctx = ctx.withConstraints({{std::min(min.x, ctx.cs.max.x), std::min(min.y, ctx.cs.max.y)}, ctx.cs.max});
    Measured m = measure(cctx, children[i].widget);
    placed[i] = {m.dims, m.call};
    maxSize = {std::max(maxSize.x, m.dims.w), std::max(maxSize.y, m.dims.h)};
  }
  maxSize = ctx.cs.constrain(maxSize);
  int baseline = 0;
  for (size_t i = 0; i < n; ++i) {
    Point sz = placed[i].dims.size();
    Point p{0, 0};
    // One switch settles x and the next y; a direction named in neither, NW, stays at the top
    // left.
    switch (alignment) {
      case Direction::N: case Direction::S: case Direction::Center: p.x = (maxSize.x - sz.x) / 2; break;
      case Direction::NE: case Direction::SE: case Direction::E: p.x = maxSize.x - sz.x; break;
      default: break;
    }
    switch (alignment) {
      case Direction::W: case Direction::Center: case Direction::E: p.y = (maxSize.y - sz.y) / 2; break;
      case Direction::SW: case Direction::S: case Direction::SE: p.y = maxSize.y - sz.y; break;
      default: break;
    }
    {
      auto at = ctx.ops.pushOffset(PointF(p));
      ctx.ops.call(placed[i].call);
    }
    // The first child with text decides. In a stack 100 high, a child 20 high at y = 40 with
    // baseline 5 gives 5 + 100 - 20 - 40 = 45.
    if (baseline == 0 && placed[i].dims.baseline != 0) baseline = placed[i].dims.baseline + maxSize.y - sz.y - p.y;
  }
  return {maxSize.x, maxSize.y, baseline};
}

Dims Inset::layout(Context& ctx, Widget child) const {
  int t = ctx.dp(top), r = ctx.dp(right), b = ctx.dp(bottom), l = ctx.dp(left);
  Constraints cs = ctx.cs;
  cs.max.x -= l + r;
  // Padding that does not fit is dropped on both sides of the axis. With 10 px available and 8 on
  // each side, the child gets width 0 and no padding is added.
  if (cs.max.x < 0) {
    l = r = 0;
    cs.max.x = 0;
  }
  cs.max.y -= t + b;
  if (cs.max.y < 0) {
    t = b = 0;
    cs.max.y = 0;
  }
  // The minimum shrinks by the same padding, so child plus padding still meets the parent's
  // minimum.
  cs.min.x = std::clamp(cs.min.x - (l + r), 0, cs.max.x);
  cs.min.y = std::clamp(cs.min.y - (t + b), 0, cs.max.y);
  Context cctx = ctx.withConstraints(cs);
  Dims d;
  {
    auto at = ctx.ops.pushOffset(PointF(float(l), float(t)));
    d = child(cctx);
  }
  return {d.w + l + r, d.h + t + b, d.baseline == 0 ? 0 : d.baseline + b};
}

Dims Wrap::layout(Context& ctx, std::span<const Widget> children) const {
  Context cctx = ctx.withConstraints({{0, 0}, ctx.cs.max});
  std::vector<Measured> items;
  items.reserve(children.size());
  for (const Widget& w : children) items.push_back(measure(cctx, w));
  int x = 0, y = 0, lineHeight = 0, widest = 0;
  for (const Measured& m : items) {
    // An empty item is skipped altogether, its recording included, so it cannot start a line.
    if (m.dims.w == 0 && m.dims.h == 0) continue;
    // The test x > 0 keeps an item wider than the whole line from leaving an empty line above it.
    // With a maximum of 100, widths 60, 30 and 40 put the third on a new line.
    if (x > 0 && x + m.dims.w > ctx.cs.max.x) {
      y += lineHeight + lineGap;
      x = 0;
      lineHeight = 0;
    }
    {
      auto at = ctx.ops.pushOffset(PointF(float(x), float(y)));
      ctx.ops.call(m.call);
    }
    x += m.dims.w;
    lineHeight = std::max(lineHeight, m.dims.h);
    widest = std::max(widest, x);
  }
  return {widest, y + lineHeight, 0};
}

Dims align(Context& ctx, Direction direction, Widget child) {
  Context cctx = ctx.withConstraints({{0, 0}, ctx.cs.max});
  Measured m = measure(cctx, child);
  // A bounded axis is filled completely. An unbounded one, as long as kInfinity or more, has no
  // edge to align to, so the box shrinks to the child or the minimum.
  Point box{ctx.cs.max.x < kInfinity ? ctx.cs.max.x : std::max(m.dims.w, ctx.cs.min.x),
            ctx.cs.max.y < kInfinity ? ctx.cs.max.y : std::max(m.dims.h, ctx.cs.min.y)};
  Point p{0, 0};
  switch (direction) {
    case Direction::N: case Direction::S: case Direction::Center: p.x = (box.x - m.dims.w) / 2; break;
    case Direction::NE: case Direction::SE: case Direction::E: p.x = box.x - m.dims.w; break;
    default: break;
  }
  switch (direction) {
    case Direction::W: case Direction::Center: case Direction::E: p.y = (box.y - m.dims.h) / 2; break;
    case Direction::SW: case Direction::S: case Direction::SE: p.y = box.y - m.dims.h; break;
    default: break;
  }
  {
    auto at = ctx.ops.pushOffset(PointF(p));
    ctx.ops.call(m.call);
  }
  // The free space below the child is added, because the baseline is now counted from the box's
  // bottom.
  return {box.x, box.y, m.dims.baseline == 0 ? 0 : m.dims.baseline + (box.y - m.dims.h - p.y)};
}

Dims spacer(Context& ctx, float wDp, float hDp) {
  // Tight constraints override the requested size, so a spacer may come out larger or smaller than
  // asked.
  Point p = ctx.cs.constrain({ctx.dp(wDp), ctx.dp(hDp)});
  return {p.x, p.y, 0};
}

}  // namespace gx
