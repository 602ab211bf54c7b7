/*
 * Checks how a host's cursor name becomes a shape, and the exact geometry that is then drawn for
 * it. The name table comes first; the later tests pass names and a position to drawPrecisionCursor
 * and compare the rectangles or polygons it returns. Double arrows are also drawn directly, so
 * that their turning can be checked by angle. The tests share no state and can run in any order.
 */
#include "viewerapp/screen/cursor_shape.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace viewerapp;

TEST(CursorShapeTest, HostNamesToShapes) {
  struct Case {
    const char* name;
    cursorKind shape;
  };
  // Names are matched whole and by case: "Text", "x-resize" and "ew-resize " with its trailing
  // space all fall back to the arrow, as the empty name does.
  const Case cases[] = {
      {"text", cursorKind::textBeam},           {"vertical-text", cursorKind::textBeam},
      {"pointer", cursorKind::hand},            {"grab", cursorKind::hand},
      {"grabbing", cursorKind::hand},           {"crosshair", cursorKind::crosshair},
      {"cell", cursorKind::crosshair},          {"move", cursorKind::fourWay},
      {"all-scroll", cursorKind::fourWay},      {"e-resize", cursorKind::horizontalArrow},
      {"w-resize", cursorKind::horizontalArrow}, {"ew-resize", cursorKind::horizontalArrow},
      {"col-resize", cursorKind::horizontalArrow}, {"n-resize", cursorKind::verticalArrow},
      {"s-resize", cursorKind::verticalArrow},  {"ns-resize", cursorKind::verticalArrow},
      {"row-resize", cursorKind::verticalArrow}, {"ne-resize", cursorKind::risingArrow},
      {"sw-resize", cursorKind::risingArrow},   {"nesw-resize", cursorKind::risingArrow},
      {"nw-resize", cursorKind::fallingArrow},  {"se-resize", cursorKind::fallingArrow},
      {"nwse-resize", cursorKind::fallingArrow}, {"default", cursorKind::arrow},
      {"wait", cursorKind::arrow},              {"", cursorKind::arrow},
      {"-resize", cursorKind::arrow},           {"x-resize", cursorKind::arrow},
      {"Text", cursorKind::arrow},              {"ew-resize ", cursorKind::arrow},
  };
  for (const Case& c : cases) EXPECT_EQ(cursorShape(c.name), c.shape) << '"' << c.name << '"';
}

TEST(CursorShapeTest, RectangleShapesSitOnWholePixels) {
  const auto beam = drawPrecisionCursor("text", 100.7f, 50.2f);
  ASSERT_EQ(beam.rects.size(), 4u);
  EXPECT_TRUE(beam.polygons.empty());
  // The position loses its fraction before the offsets apply: 100.7 becomes 100, giving 98 to 102,
  // where rounding would give 99 to 103. The four numbers are left, top, right and bottom, and the
  // black rectangle lies one pixel inside the white one.
  EXPECT_EQ(beam.rects[0].rect, (pixelRect{98, 40, 102, 60}));
  EXPECT_EQ(beam.rects[0].colour, (rgba{255, 255, 255, 255})) << "white first";
  EXPECT_EQ(beam.rects[1].rect, (pixelRect{99, 41, 101, 59}));
  EXPECT_EQ(beam.rects[1].colour, (rgba{0, 0, 0, 255}));
  EXPECT_EQ(beam.rects[3].rect, (pixelRect{97, 57, 103, 59}));

  const auto hand = drawPrecisionCursor("pointer", 10, 10);
  ASSERT_EQ(hand.rects.size(), 4u);
  EXPECT_EQ(hand.rects[1].rect, (pixelRect{4, 16, 17, 27}));
  EXPECT_EQ(hand.rects[3].rect, (pixelRect{5, 17, 16, 26}));

  const auto cross = drawPrecisionCursor("cell", 10, 10);
  ASSERT_EQ(cross.rects.size(), 4u);
  EXPECT_EQ(cross.rects[0].rect, (pixelRect{0, 8, 20, 12}));
}

TEST(CursorShapeTest, ArrowsAndDoubleArrows) {
  const auto arrow = drawPrecisionCursor("default", 10, 20);
  ASSERT_EQ(arrow.polygons.size(), 1u);
  const auto& polygon = arrow.polygons[0];
  EXPECT_EQ(polygon.points.size(), 7u);
  EXPECT_EQ(polygon.points[0], (point{10, 20}));
  // The offset from the tip is 7.5 across and 19 down, so polygon points keep their fractions,
  // unlike the rectangles above.
  EXPECT_EQ(polygon.points[3], (point{17.5f, 39}));
  EXPECT_EQ(polygon.fill, (rgba{0, 0, 0, 255}));
  EXPECT_EQ(polygon.outline, (rgba{255, 255, 255, 255}));
  EXPECT_FLOAT_EQ(polygon.strokeWidth, 3);

  const auto level = drawDoubleArrow({0, 0, 0, 255}, {255, 255, 255, 255}, 50, 50, 0);
  ASSERT_EQ(level.points.size(), 10u);
  // Points 0 and 5 are the opposite tips, each 11 from the centre: 50 - 11 = 39 and 50 + 11 = 61.
  EXPECT_EQ(level.points[0], (point{39, 50}));
  EXPECT_EQ(level.points[5], (point{61, 50}));
  const auto upright = drawDoubleArrow({0, 0, 0, 255}, {255, 255, 255, 255}, 50, 50, 90);
  EXPECT_NEAR(upright.points[0].x, 50, 1e-4);
  EXPECT_NEAR(upright.points[0].y, 39, 1e-4);
  // The angle is in degrees and y grows downwards, so the tip at (11, 0) turns to about (7.78,
  // 7.78). The comparison allows a small error because the turned coordinates are not exact.
  const auto falling = drawDoubleArrow({0, 0, 0, 255}, {255, 255, 255, 255}, 0, 0, 45);
  EXPECT_NEAR(falling.points[5].x, 11 / std::sqrt(2.0), 1e-4) << "down to the right";
  EXPECT_NEAR(falling.points[5].y, 11 / std::sqrt(2.0), 1e-4);

  EXPECT_EQ(drawPrecisionCursor("move", 0, 0).polygons.size(), 2u);
  EXPECT_EQ(drawPrecisionCursor("nesw-resize", 0, 0).polygons.size(), 1u);
  EXPECT_NEAR(drawPrecisionCursor("nesw-resize", 0, 0).polygons[0].points[5].y, -11 / std::sqrt(2.0), 1e-4)
      << "up to the right";
}

}  // namespace
