#include "gx/list.h"

#include <algorithm>
#include <vector>

#include "gx/layout.h"

namespace gx {

namespace {
// Never lay out more elements than this in one frame, whatever their sizes.
constexpr int kMaxVisibleElements = 2048;
}  // namespace

Dims List::layout(Context& ctx, int count, ElementWidget element) {
  const bool vertical = axis == Axis::Vertical;
  const int viewport = vertical ? ctx.cs.max.y : ctx.cs.max.x;
  const int crossMin = vertical ? ctx.cs.min.x : ctx.cs.min.y;
  const int crossMax = vertical ? ctx.cs.max.x : ctx.cs.max.y;
  count = std::max(0, count);

  for (const PointerEvent& e : ctx.pointerEvents(this)) {
    if (e.kind == PointerKind::Scroll) pendingScroll_ += int(vertical ? e.scroll.y : e.scroll.x);
  }
  const bool stickToEnd = scrollToEnd && position.atEnd && pendingScroll_ == 0;

  position.offset += pendingScroll_;
  pendingScroll_ = 0;
  if (stickToEnd && count > 0) {
    // Start from the last element; the pull-back below fills the view upwards.
    position.first = count - 1;
    position.offset = 0;
  }
  position.first = std::clamp(position.first, 0, std::max(0, count - 1));

  auto childConstraints = [&]() -> Constraints {
    return vertical ? Constraints{{crossMin, 0}, {crossMax, kInfinity}} : Constraints{{0, crossMin}, {kInfinity, crossMax}};
  };
  auto mainSize = [&](const Dims& d) { return vertical ? d.h : d.w; };
  auto crossSize = [&](const Dims& d) { return vertical ? d.w : d.h; };

  // Each element is told which of its rows the list shows, from where it stands when it is laid
  // out (Context::shownRows); an element brought in above the others is told none, as its place
  // is known only from its size. An element that asked is laid out again below, once every
  // element has its final place, when those rows have changed.
  struct Child {
    int index;
    Measured m;
    Context::ShownRows shown;
    bool asked = false;
  };
  std::vector<Child> children;
  Context cctx = ctx.withConstraints(childConstraints());
  const auto layOut = [&](int index, Context::ShownRows shown) {
    Child child{index, {}, shown};
    Context c = vertical ? cctx.showing(shown, &child.asked) : cctx;
    child.m = measure(c, [&](Context& cc) { return element(cc, index); });
    return child;
  };
  constexpr Context::ShownRows kNoneYet{0, 0};

  // Scrolled back past the first element: bring earlier elements in.
  while (position.offset < 0 && position.first > 0) {
    --position.first;
    Child child = layOut(position.first, kNoneYet);
    position.offset += mainSize(child.m.dims);
    children.insert(children.begin(), std::move(child));
  }
  if (position.offset < 0) position.offset = 0;

  // Lay out forward until the viewport (plus the scrolled-out part) is full.
  int filled = 0;
  for (const Child& c : children) filled += mainSize(c.m.dims);
  int next = position.first + int(children.size());
  while (next < count && filled - position.offset < viewport && int(children.size()) < kMaxVisibleElements) {
    const int start = filled - position.offset;  // where it stands in the view
    Child child = layOut(next, {-start, viewport - start});
    filled += mainSize(child.m.dims);
    children.push_back(std::move(child));
    ++next;
  }
  // Drop elements scrolled wholly out at the start.
  while (!children.empty() && mainSize(children.front().m.dims) <= position.offset && children.size() > 1) {
    position.offset -= mainSize(children.front().m.dims);
    filled -= mainSize(children.front().m.dims);
    ++position.first;
    children.erase(children.begin());
  }
  // At the end with room left (content shrank, scrolled too far, or sticking to the end): pull
  // the view back so the last element ends at the bottom.
  bool reachedEnd = next >= count;
  if (reachedEnd && (filled - position.offset < viewport || stickToEnd)) {
    int overshoot = viewport - (filled - position.offset);
    position.offset -= overshoot;
    while (position.offset < 0 && position.first > 0 && int(children.size()) < kMaxVisibleElements) {
      --position.first;
      Child child = layOut(position.first, kNoneYet);
      position.offset += mainSize(child.m.dims);
      filled += mainSize(child.m.dims);
      children.insert(children.begin(), std::move(child));
    }
    if (position.offset < 0) position.offset = 0;
  }

  int cross = crossMin;
  for (const Child& c : children) cross = std::max(cross, crossSize(c.m.dims));
  cross = std::min(cross, crossMax);
  int visible = std::min(viewport, std::max(0, filled - position.offset));
  Point size = vertical ? Point{cross, visible} : Point{visible, cross};
  size = ctx.cs.constrain(size);

  {
    auto clip = ctx.ops.pushClip(RectF::ofSize(float(size.x), float(size.y)));
    int pos = -position.offset;
    for (Child& c : children) {
      const Context::ShownRows shown{-pos, viewport - pos};
      if (c.asked && c.shown != shown) c = layOut(c.index, shown);
      auto at = ctx.ops.pushOffset(vertical ? PointF(0, float(pos)) : PointF(float(pos), 0));
      ctx.ops.call(c.m.call);
      pos += mainSize(c.m.dims);
    }
  }
  ctx.ops.hitArea(RectF::ofSize(float(size.x), float(size.y)), this, {.passThrough = true, .scroll = true});

  position.count = int(children.size());
  position.atStart = position.first == 0 && position.offset == 0;
  position.atEnd = reachedEnd && filled - position.offset <= (vertical ? size.y : size.x);
  position.viewport = vertical ? size.y : size.x;
  int average = children.empty() ? 0 : filled / int(children.size());
  position.length = average * count;
  position.scrolled = average * position.first + position.offset;
  return {size.x, size.y, 0};
}

}  // namespace gx
