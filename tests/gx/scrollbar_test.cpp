// The scroll indicator: its span along the track, dragging it, pressing the track, and taking one
// kind of editor event.
#include <gtest/gtest.h>

#include "gx/editor.h"
#include "gx/headless.h"
#include "gx/layout.h"
#include "gx/scrollbar.h"
#include "print.h"

namespace gx {
namespace {

TEST(Scrollbar, IndicatorSpanFollowsTheVisibleShareAndTheScrolledDistance) {
  struct Case {
    ListPosition position;
    float track, minLength;
    float start, length;
  };
  const Case cases[] = {
      {{.atStart = true, .atEnd = false, .length = 1000, .viewport = 250, .scrolled = 0}, 200, 20, 0, 50},
      {{.atStart = false, .atEnd = false, .length = 1000, .viewport = 250, .scrolled = 375}, 200, 20, 75, 50},
      {{.atStart = false, .atEnd = true, .length = 1000, .viewport = 250, .scrolled = 700}, 200, 20, 150, 50},
      {{.atStart = true, .atEnd = false, .length = 100000, .viewport = 250, .scrolled = 0}, 200, 38, 0, 38},
      {{.atStart = true, .atEnd = true, .length = 100, .viewport = 250, .scrolled = 0}, 200, 38, 0, 200},
  };
  for (const Case& c : cases) {
    IndicatorSpan s = indicatorSpan(c.position, c.track, c.minLength);
    EXPECT_NEAR(s.start, c.start, 1e-3) << c.position.scrolled << " of " << c.position.length;
    EXPECT_NEAR(s.length, c.length, 1e-3) << c.position.scrolled << " of " << c.position.length;
  }
}

struct Rows {
  ScrollList list;
  FrameHandler handler() {
    return [this](Frame& f) {
      list.layout(f.context(), 100, [](Context& c, int) { return spacer(c, 50, 20); }, {});
    };
  }
};

TEST(Scrollbar, DraggingTheIndicatorScrollsTheListAndThePointerKeepsIt) {
  Harness h({.size = {100, 200}});
  Rows rows;
  h.frame(rows.handler());
  h.frame(rows.handler());
  EXPECT_EQ(rows.list.list.position.first, 0);
  // 100 rows of 20 px in 200 px: the indicator is 38 px of a 196 px track; dragging it 79 px (half
  // of its room) scrolls half of the 1800 px that can scroll.
  h.press({96, 10});
  h.frame(rows.handler());
  h.move({96, 89});
  h.frame(rows.handler());
  h.move({300, 89});  // off the list and the window: the drag stays with the indicator
  h.release({300, 89});
  h.frame(rows.handler());
  h.frame(rows.handler());
  EXPECT_NEAR(rows.list.list.position.scrolled, 900, 20);
}

TEST(Scrollbar, PressingTheTrackPagesTowardsThePress) {
  Harness h({.size = {100, 200}});
  Rows rows;
  h.frame(rows.handler());
  h.click({96, 190});
  h.frame(rows.handler());
  h.frame(rows.handler());
  EXPECT_EQ(rows.list.list.position.scrolled, 200);
}

TEST(Editor, TakeEventsRemovesOneKindAndKeepsTheRestInOrder) {
  Harness h;
  Editor field;
  auto ui = [&](Frame& f) {
    Context ctx = f.context().withConstraints({{200, 0}, {200, 100}});
    field.layout(ctx, {.sizeSp = 14}, "hint");
  };
  h.frame(ui);
  h.click({20, 5});
  h.settle(ui);
  h.type("a");
  h.settle(ui);
  h.key(Key::Escape);
  h.settle(ui);
  h.type("b");
  h.settle(ui);
  EXPECT_EQ(field.takeEvents(EditorEvent::Escape), 1);
  EXPECT_EQ(field.takeEvents(EditorEvent::Escape), 0);
  auto first = field.nextEvent();
  auto second = field.nextEvent();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->kind, EditorEvent::Change);
  EXPECT_EQ(first->text, "a");
  EXPECT_EQ(second->text, "ab");
  EXPECT_FALSE(field.nextEvent());
}

}  // namespace
}  // namespace gx
