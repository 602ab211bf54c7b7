// Layout: flex shares, stacks, insets, wraps and lists, checked through the hit areas each
// child registers (their rectangles are where the child ended up, in window pixels).
#include <gtest/gtest.h>

#include <map>

#include "gx/headless.h"
#include "gx/layout.h"
#include "gx/list.h"
#include "print.h"

namespace gx {
namespace {

// A widget of a fixed size (or the minimum it is given) that marks its place with a hit area.
struct Box {
  int w, h;
  bool fill = false;  // take cs.min instead of (w, h) when larger
  Constraints seen{};
  Dims operator()(Context& ctx) {
    seen = ctx.cs;
    Point size = ctx.cs.constrain({w, h});
    if (fill) size = {std::max(size.x, ctx.cs.min.x), std::max(size.y, ctx.cs.min.y)};
    ctx.ops.hitArea(RectF::ofSize(float(size.x), float(size.y)), this);
    return {size.x, size.y, 0};
  }
};

const HitArea* areaOf(Harness& h, Tag tag) {
  for (const HitArea& a : h.areas()) {
    if (a.tag == tag) return &a;
  }
  return nullptr;
}

TEST(Flex, WeightsShareWhatRigidChildrenLeave) {
  struct Case {
    float pxPerDp;
    int width;
    float x0, w0, x1, w1;
  };
  const Case cases[] = {
      {1.0f, 508, 0, 200, 208, 300},   // 2:3 of 500 px after an 8 dp gap
      {2.0f, 1016, 0, 400, 416, 600},  // the same at 2 px per dp
      {1.0f, 8, 0, 0, 8, 0},           // nothing left for the flexed children
  };
  for (const Case& c : cases) {
    Harness h({.size = {c.width, 100}, .metric = {c.pxPerDp, c.pxPerDp}});
    Box left{0, 10, true}, right{0, 10, true};
    h.frame([&](Frame& f) {
      Context& ctx = f.context();
      Context loose = ctx.withConstraints({{0, 0}, ctx.cs.max});
      Flex{}.layout(loose, {Flexed(2, left), Rigid([](Context& cc) { return spacer(cc, 8, 0); }), Flexed(3, right)});
    });
    const HitArea* a = areaOf(h, &left);
    const HitArea* b = areaOf(h, &right);
    SCOPED_TRACE(testing::Message() << "width " << c.width << " at " << c.pxPerDp << " px/dp");
    if (c.w0 == 0) {
      EXPECT_EQ(a, nullptr);
      EXPECT_EQ(b, nullptr);
      continue;
    }
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->rect, RectF(c.x0, 0, c.x0 + c.w0, 10));
    EXPECT_EQ(b->rect, RectF(c.x1, 0, c.x1 + c.w1, 10));
    // Flexed children are forced to exactly their share.
    EXPECT_EQ(left.seen.min.x, int(c.w0));
    EXPECT_EQ(left.seen.max.x, int(c.w0));
  }
}

TEST(Flex, UnevenSharesAddUpAndAlignmentPlacesCrossAxis) {
  Harness h({.size = {100, 60}});
  Box a{0, 10, true}, b{0, 30, true}, c{0, 20, true};
  Dims total;
  h.frame([&](Frame& f) {
    Context ctx = f.context().withConstraints({{0, 0}, {100, 60}});
    total = Flex{.alignment = Alignment::Middle}.layout(ctx, {Flexed(1, a), Flexed(1, b), Flexed(1, c)});
  });
  // 33.3 + 33.3 + 33.3: the fractions carry, so the three fill exactly 100 px.
  EXPECT_EQ(areaOf(h, &a)->rect.w() + areaOf(h, &b)->rect.w() + areaOf(h, &c)->rect.w(), 100);
  EXPECT_EQ(total.w, 100);
  EXPECT_EQ(total.h, 30);
  EXPECT_EQ(areaOf(h, &a)->rect.min.y, 10);  // (30 - 10) / 2
  EXPECT_EQ(areaOf(h, &c)->rect.min.y, 5);
}

TEST(Flex, VerticalSpacingPutsFreeRoomWhereAsked) {
  struct Case {
    Spacing spacing;
    float firstY, secondY;
  };
  // Two 10 px children in a column of exactly 100 px: 80 px free.
  const Case cases[] = {{Spacing::End, 0, 10}, {Spacing::Start, 80, 90}, {Spacing::Sides, 40, 50}, {Spacing::Between, 0, 90}};
  for (const Case& c : cases) {
    Harness h({.size = {50, 100}});
    Box a{50, 10}, b{50, 10};
    h.frame([&](Frame& f) { Flex{.axis = Axis::Vertical, .spacing = c.spacing}.layout(f.context(), {Rigid(a), Rigid(b)}); });
    EXPECT_EQ(areaOf(h, &a)->rect.min.y, c.firstY) << int(c.spacing);
    EXPECT_EQ(areaOf(h, &b)->rect.min.y, c.secondY) << int(c.spacing);
  }
}

TEST(Stack, ExpandedChildrenCoverTheStackedOnesAndAlignmentCentres) {
  Harness h({.size = {300, 300}});
  Box background{0, 0, true}, content{100, 40};
  Dims d;
  h.frame([&](Frame& f) {
    Context ctx = f.context().withConstraints({{0, 0}, {300, 300}});
    d = Stack{.alignment = Direction::Center}.layout(ctx, {Expanded(background), Stacked(content)});
  });
  EXPECT_EQ(d.w, 100);
  EXPECT_EQ(d.h, 40);
  EXPECT_EQ(areaOf(h, &background)->rect, RectF(0, 0, 100, 40));
  // The background was registered first, so the content lies on top of it.
  EXPECT_EQ(h.areas().back().tag, &content);
}

TEST(Inset, ShrinksTheRoomAndGrowsTheSize) {
  Harness h({.size = {200, 100}, .metric = {2, 2}});
  Box child{0, 0, true};
  Dims d;
  h.frame([&](Frame& f) { d = Inset{.top = 1, .right = 2, .bottom = 3, .left = 4}.layout(f.context(), child); });
  // At 2 px per dp: 2 top, 4 right, 6 bottom, 8 left.
  EXPECT_EQ(child.seen.max, (Point{200 - 12, 100 - 8}));
  EXPECT_EQ(areaOf(h, &child)->rect, RectF(8, 2, 196, 94));
  EXPECT_EQ(d.w, 200);
  EXPECT_EQ(d.h, 100);
}

TEST(Wrap, BreaksLinesWhenTheNextChildDoesNotFit) {
  Harness h({.size = {250, 400}});
  Box a{100, 30}, b{100, 30}, c{100, 30}, empty{0, 0};
  Dims d;
  h.frame([&](Frame& f) {
    Context ctx = f.context().withConstraints({{0, 0}, {250, 400}});
    d = Wrap{.lineGap = 8}.layout(ctx, {a, empty, b, c});
  });
  EXPECT_EQ(areaOf(h, &a)->rect.min, PointF(0, 0));
  EXPECT_EQ(areaOf(h, &b)->rect.min, PointF(100, 0));
  EXPECT_EQ(areaOf(h, &c)->rect.min, PointF(0, 38));
  EXPECT_EQ(d.w, 200);
  EXPECT_EQ(d.h, 68);
}

TEST(List, LaysOutOnlyVisibleRowsAndScrolls) {
  Harness h({.size = {100, 100}});
  List list;
  int calls = 0;
  std::vector<int> drawn;
  auto ui = [&](Frame& f) {
    calls = 0;
    list.layout(f.context(), 1000, [&](Context& ctx, int i) {
      ++calls;
      ctx.ops.hitArea(RectF::ofSize(100, 20), &drawn[size_t(i)]);
      return Dims{100, 20, 0};
    });
  };
  drawn.resize(1000);
  h.frame(ui);
  EXPECT_EQ(calls, 5);
  EXPECT_TRUE(list.position.atStart);
  EXPECT_FALSE(list.position.atEnd);

  // The wheel over a row scrolls the list below it.
  h.scroll({50, 50}, {0, 45});
  h.frame(ui);
  EXPECT_EQ(list.position.first, 2);
  EXPECT_EQ(list.position.offset, 5);
  EXPECT_LE(calls, 8);

  // Far past the end: the view stops with the last row at the bottom.
  list.scrollBy(1000000);
  h.frame(ui);
  EXPECT_TRUE(list.position.atEnd);
  EXPECT_EQ(list.position.first, 995);
  EXPECT_EQ(list.position.offset, 0);
}

TEST(List, ScrollToEndFollowsNewRows) {
  Harness h({.size = {100, 100}});
  List list;
  list.scrollToEnd = true;
  int count = 3;
  auto ui = [&](Frame& f) { list.layout(f.context(), count, [&](Context&, int) { return Dims{100, 30, 0}; }); };
  h.frame(ui);
  EXPECT_TRUE(list.position.atEnd);
  count = 10;
  h.frame(ui);
  EXPECT_TRUE(list.position.atEnd);
  EXPECT_EQ(list.position.first, 6);  // rows 6..9: 120 px, 20 px scrolled out of row 6
  EXPECT_EQ(list.position.offset, 20);
}

// Each element of a vertical list is told which of its rows the list shows, measured from its own
// top. An element that asks is laid out again once every element has its place, should those
// rows have changed meanwhile (brought in above the others, or pulled back at the end); one that
// does not ask is laid out once.
TEST(List, ElementsAreToldWhichOfTheirRowsAreShown) {
  Harness h({.size = {100, 100}});
  List list;
  int count = 5;
  bool asking = true;
  std::vector<char> tags(10);
  std::map<int, Context::ShownRows> shown;  // each element's rows, as last laid out in the frame
  std::map<int, int> layouts;               // how often each element was laid out in the frame
  auto ui = [&](Frame& f) {
    shown.clear();
    layouts.clear();
    list.layout(f.context(), count, [&](Context& ctx, int i) {
      ++layouts[i];
      if (asking) shown[i] = ctx.shownRows();
      ctx.ops.hitArea(RectF::ofSize(100, 300), &tags[size_t(i)]);
      return Dims{100, 300, 0};
    });
  };
  const auto drawn = [&] {
    std::vector<int> out;
    for (size_t i = 0; i < tags.size(); ++i) {
      if (areaOf(h, &tags[i]) != nullptr) out.push_back(int(i));
    }
    return out;
  };
  using Rows = Context::ShownRows;
  h.frame(ui);
  EXPECT_EQ(drawn(), std::vector<int>{0});
  EXPECT_EQ(shown[0], (Rows{0, 100}));
  EXPECT_EQ(layouts[0], 1) << "its rows were known when it was laid out";

  list.scrollBy(450);  // rows 150..250 of the second element
  h.frame(ui);
  EXPECT_EQ(drawn(), std::vector<int>{1});
  EXPECT_EQ(shown[1], (Rows{150, 250}));
  EXPECT_EQ(layouts[1], 1);

  list.scrollBy(-200);  // back into the first element, which comes in above: two of them show
  h.frame(ui);
  EXPECT_EQ(drawn(), (std::vector<int>{0, 1}));
  EXPECT_EQ(shown[0], (Rows{250, 350}));
  EXPECT_EQ(shown[1], (Rows{-50, 50}));
  EXPECT_EQ(layouts[0], 2) << "brought in above, its place was known only from its size";
  EXPECT_EQ(layouts[1], 1);

  list.scrollToEnd = true;
  list.scrollBy(1000000);  // far past the end: pulled back to the last element's last rows
  h.frame(ui);
  EXPECT_EQ(drawn(), std::vector<int>{4});
  EXPECT_EQ(shown[4], (Rows{200, 300}));
  count = 6;  // a new element while at the end: the view follows it
  h.frame(ui);
  EXPECT_EQ(drawn(), std::vector<int>{5});
  EXPECT_EQ(shown[5], (Rows{200, 300}));
  EXPECT_EQ(layouts[5], 2) << "laid out from the end's top, then pulled back";

  asking = false;  // an element that never asks is laid out once, wherever it comes from
  count = 7;
  h.frame(ui);
  EXPECT_EQ(layouts[6], 1);
  list.scrollBy(-250);
  h.frame(ui);
  EXPECT_EQ(drawn(), (std::vector<int>{5, 6}));
  for (const auto& [index, times] : layouts) EXPECT_EQ(times, 1) << index;
}

}  // namespace
}  // namespace gx
