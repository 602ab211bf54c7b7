// In-window drag and drop: the slop that tells a drag from a press, data asked of the source
// only at the drop and given once to the target under the pointer, targets of another type
// left alone, a drop on no target and a drag cut off cancelled, the picture and the closed hand
// following the pointer, and a press that does not move still clicking what lies under it.
#include "gx/drag_drop.h"

#include <gtest/gtest.h>

#include "gx/clickable.h"
#include "gx/headless.h"
#include "print.h"

namespace gx {
namespace {

constexpr std::string_view kNotes = "application/x-notes";
constexpr std::string_view kImages = "application/x-images";

// A source row at the top left; a notes target right of it and an images target under that.
struct Scene {
  Draggable source;
  Clickable row;
  int notes = 0, images = 0, pictureTag = 0;
  std::vector<DropTargetEvent> notesEvents, imagesEvents;
  std::vector<PointerKind> notesPointer;
  std::vector<std::string> requests;  // what the source was asked for, frame by frame ("" none)
  std::optional<std::string> answer = "two notes";
  int rowClicks = 0;
  bool dragging = false, moved = false;

  Scene() { source.type = kNotes; }

  void operator()(Frame& f) {
    Context& ctx = f.context();
    dragging = source.dragging(ctx);
    moved = source.moved(ctx);
    const auto asked = source.requested(ctx);
    requests.push_back(asked.value_or(""));
    if (asked && answer) source.offer(ctx, *asked, *answer);
    rowClicks += row.clicks(ctx);
    for (const DropTargetEvent& e : dropTargetEvents(ctx, &notes)) notesEvents.push_back(e);
    for (const DropTargetEvent& e : dropTargetEvents(ctx, &images)) imagesEvents.push_back(e);
    for (const PointerEvent& e : ctx.pointerEvents(&notes)) {
      if (e.kind == PointerKind::Enter || e.kind == PointerKind::Leave) notesPointer.push_back(e.kind);
    }

    source.layout(
        ctx, [&](Context& c) { return row.layout(c, [](Context&) { return Dims{100, 30, 0}; }); },
        [&](Context& c) {
          // Stands in for a picture; its place is what the test reads back.
          c.ops.hitArea(RectF::ofSize(40, 20), &pictureTag, {.passThrough = true});
          return Dims{40, 20, 0};
        });
    auto right = ctx.ops.pushOffset({200, 0});
    dropTarget(ctx, RectF::ofSize(100, 100), &notes, kNotes);
    dropTarget(ctx, {0, 100, 100, 200}, &images, kImages);
  }
};

// The events that change a target's state (the pointer's moves over it left out).
std::vector<DropTargetEvent::Kind> kinds(const std::vector<DropTargetEvent>& events) {
  std::vector<DropTargetEvent::Kind> out;
  for (const DropTargetEvent& e : events) {
    if (e.kind != DropTargetEvent::Over) out.push_back(e.kind);
  }
  return out;
}

std::vector<PointF> overAt(const std::vector<DropTargetEvent>& events) {
  std::vector<PointF> out;
  for (const DropTargetEvent& e : events) {
    if (e.kind == DropTargetEvent::Over) out.push_back(e.pos);
  }
  return out;
}

std::optional<RectF> areaOf(Harness& h, Tag tag) {
  for (const HitArea& a : h.areas()) {
    if (a.tag == tag) return a.rect;
  }
  return std::nullopt;
}

// Presses the source and moves to `to` (two frames: the press, the move).
void pressAndMove(Harness& h, Scene& s, PointF to) {
  h.press({50, 15});
  h.frame(std::ref(s));
  h.move(to);
  h.frame(std::ref(s));
}

TEST(DragDrop, APressBecomesADragOnlyPastTheSlop) {
  struct kase {
    float pxPerDp;
    PointF to;
    bool moved;
  };
  const kase cases[] = {
      {1, {56, 15}, false},  // 6 px: still a press
      {1, {57, 15}, true},   // 7 px: a drag
      {1, {50, 9}, false},   // 6 px up
      {1, {55, 20}, true},   // 7.07 px on the diagonal
      {2, {62, 15}, false},  // 12 px at 2 px a dp: 6 dp
      {2, {64, 15}, true},   // 7 dp
  };
  for (const kase& k : cases) {
    Harness h({.size = {600, 300}, .metric = {.pxPerDp = k.pxPerDp, .pxPerSp = k.pxPerDp}});
    Scene s;
    h.frame(std::ref(s));
    pressAndMove(h, s, k.to);
    h.frame(std::ref(s));  // the scene reads the state of the frame before it
    EXPECT_TRUE(s.dragging) << k.to.x << "," << k.to.y << " at " << k.pxPerDp;
    EXPECT_EQ(s.moved, k.moved) << k.to.x << "," << k.to.y << " at " << k.pxPerDp;
    EXPECT_EQ(kinds(s.notesEvents).size(), k.moved ? 1u : 0u) << "Initiate only for a drag";
  }
}

TEST(DragDrop, TheDataIsAskedForAtTheDropAndDeliveredOnceToTheTargetUnderThePointer) {
  Harness h({.size = {600, 300}});
  Scene s;
  h.frame(std::ref(s));
  pressAndMove(h, s, {150, 15});
  h.move({250, 50});  // over the notes target
  h.move({260, 70});
  h.frame(std::ref(s));
  EXPECT_EQ(kinds(s.notesEvents), std::vector{DropTargetEvent::Initiate});
  EXPECT_EQ(s.notesEvents[0].type, kNotes);
  EXPECT_EQ(overAt(s.notesEvents), (std::vector<PointF>{{50, 50}, {60, 70}})) << "the moves over it, in its place";
  EXPECT_TRUE(s.imagesEvents.empty()) << "a target of another type hears nothing";
  for (const std::string& r : s.requests) EXPECT_EQ(r, "") << "nothing is asked while dragging";

  h.release({260, 70});
  h.frame(std::ref(s));
  EXPECT_EQ(s.requests.back(), kNotes) << "the drop asks the source in the frame that released it";
  EXPECT_TRUE(s.dragging && s.moved) << "the source still knows it is the one dragged";
  h.settle(std::ref(s));
  ASSERT_EQ(kinds(s.notesEvents), (std::vector{DropTargetEvent::Initiate, DropTargetEvent::Data}));
  EXPECT_EQ(s.notesEvents.back().data, "two notes");
  EXPECT_EQ(s.notesEvents.back().type, kNotes);
  EXPECT_TRUE(s.imagesEvents.empty());
  EXPECT_EQ(s.rowClicks, 0) << "a release away from the row is no click";

  for (int i = 0; i < 3; ++i) h.frame(std::ref(s));
  EXPECT_EQ(kinds(s.notesEvents).size(), 2u) << "delivered once";
  EXPECT_FALSE(s.dragging);
}

TEST(DragDrop, ADropElsewhereCancelsAndAsksForNothing) {
  struct kase {
    const char* where;
    PointF at;
  };
  for (const kase& k : {kase{"on a target of another type", {250, 150}}, kase{"on no target", {150, 250}}}) {
    Harness h({.size = {600, 300}});
    Scene s;
    h.frame(std::ref(s));
    pressAndMove(h, s, k.at);
    h.release(k.at);
    h.settle(std::ref(s));
    for (int i = 0; i < 2; ++i) h.frame(std::ref(s));
    EXPECT_EQ(kinds(s.notesEvents), (std::vector{DropTargetEvent::Initiate, DropTargetEvent::Cancel})) << k.where;
    EXPECT_TRUE(s.imagesEvents.empty()) << k.where;
    for (const std::string& r : s.requests) EXPECT_EQ(r, "") << k.where;
  }
}

TEST(DragDrop, ADragCutOffOrADropLeftUnansweredCancels) {
  {
    Harness h({.size = {600, 300}});
    Scene s;
    h.frame(std::ref(s));
    pressAndMove(h, s, {250, 50});
    h.loseFocus();
    h.settle(std::ref(s));
    h.frame(std::ref(s));
    EXPECT_EQ(kinds(s.notesEvents), (std::vector{DropTargetEvent::Initiate, DropTargetEvent::Cancel}))
        << "the window lost the focus";
    EXPECT_FALSE(s.dragging);
  }
  {
    Harness h({.size = {600, 300}});
    Scene s;
    s.answer.reset();  // the source has nothing to give
    h.frame(std::ref(s));
    pressAndMove(h, s, {250, 50});
    h.release({250, 50});
    h.settle(std::ref(s));
    h.frame(std::ref(s));
    EXPECT_EQ(s.requests[s.requests.size() - 1 - 2], kNotes) << "it was asked";
    EXPECT_EQ(kinds(s.notesEvents), (std::vector{DropTargetEvent::Initiate, DropTargetEvent::Cancel}))
        << "no answer, no data";
  }
}

TEST(DragDrop, ThePictureAndTheClosedHandFollowThePointerUntilTheDrop) {
  Harness h({.size = {600, 300}});
  Scene s;
  h.frame(std::ref(s));
  EXPECT_FALSE(areaOf(h, &s.pictureTag)) << "no picture before a drag";
  h.press({50, 15});
  h.frame(std::ref(s));
  h.move({53, 15});
  h.frame(std::ref(s));
  EXPECT_FALSE(areaOf(h, &s.pictureTag)) << "a press within the slop shows no picture";
  EXPECT_NE(h.cursor(), Cursor::Grabbing);

  for (PointF p : {PointF{120, 40}, PointF{260, 60}, PointF{330, 220}}) {
    h.move(p);
    h.frame(std::ref(s));
    const auto picture = areaOf(h, &s.pictureTag);
    ASSERT_TRUE(picture) << "at " << p.x << "," << p.y;
    EXPECT_EQ(picture->min, p) << "its top-left is at the pointer";
    EXPECT_EQ(h.cursor(), Cursor::Grabbing);
  }
  EXPECT_EQ(s.notesPointer, (std::vector{PointerKind::Enter, PointerKind::Leave}))
      << "the target sees the pointer come and go";

  h.release({330, 220});
  h.settle(std::ref(s));
  EXPECT_FALSE(areaOf(h, &s.pictureTag)) << "gone with the drop";
  EXPECT_EQ(h.cursor(), Cursor::Default);
}

TEST(DragDrop, APressThatDoesNotMoveStillClicksWhatItHolds) {
  Harness h({.size = {600, 300}});
  Scene s;
  h.frame(std::ref(s));
  h.press({50, 15});
  h.frame(std::ref(s));
  h.move({54, 18});
  h.release({54, 18});
  h.settle(std::ref(s));
  h.frame(std::ref(s));
  EXPECT_EQ(s.rowClicks, 1);
  EXPECT_TRUE(s.notesEvents.empty());
  for (const std::string& r : s.requests) EXPECT_EQ(r, "");
}

}  // namespace
}  // namespace gx
