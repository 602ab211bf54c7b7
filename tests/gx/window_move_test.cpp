#include "gx/window_move.h"

#include <gtest/gtest.h>

#include "gx/print.h"

namespace {

TEST(WindowMover, TheWindowKeepsItsPlaceUnderThePointer) {
  gx::WindowMover mover;
  EXPECT_FALSE(mover.moving());
  EXPECT_EQ(mover.follow({500, 500}), std::nullopt) << "no drag, no move";

  mover.begin({200, 120}, {260.25f, 130.5f});
  EXPECT_TRUE(mover.moving());
  struct Case {
    gx::PointF pointer;
    gx::Point window;
  };
  const Case cases[] = {
      {{260.25f, 130.5f}, {200, 120}},   // not moved yet
      {{310.25f, 160.5f}, {250, 150}},   // right and down
      {{-39.75f, 30.5f}, {-100, 20}},    // onto a screen left of the main one
      {{260.75f, 131.0f}, {201, 121}},   // half points round away from zero
  };
  for (const Case& c : cases) EXPECT_EQ(mover.follow(c.pointer), c.window) << c.pointer.x << "," << c.pointer.y;
  mover.release();
  EXPECT_FALSE(mover.moving());
  EXPECT_EQ(mover.follow({0, 0}), std::nullopt);
}

}  // namespace
