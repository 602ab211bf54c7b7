/*
 * Flips frames and points between a bottom-left origin with y growing upward and a top-left origin
 * with y growing downward, and rounds doubles to 32-bit integers. The flips pivot on the height of
 * the primary screen's top edge, which primaryTop takes from the first frame in the list. The
 * frame cases run in both directions.
 */
#include "platform/screen_coords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace platform {
// Sits in namespace platform so that argument-dependent lookup finds it when GoogleTest prints a
// failed comparison.
std::ostream& operator<<(std::ostream& out, const FrameRect& r) {
  return out << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
}
std::ostream& operator<<(std::ostream& out, const PointD& p) { return out << "(" << p.x << "," << p.y << ")"; }
}  // namespace platform

namespace {

using platform::FrameRect;
using platform::PointD;

TEST(ScreenCoords, PrimaryTopIsTheFirstScreensTopEdge) {
  EXPECT_EQ(platform::primaryTop(std::vector<FrameRect>{}), 0);
  // A primary 900 high, and a second screen above it whose frame starts higher.
  const std::vector<FrameRect> screens{{0, 0, 1440, 900}, {0, 900, 1920, 1080}};
  EXPECT_EQ(platform::primaryTop(screens), 900);
  // The top edge is y plus height, 40 + 600 = 640, so a first screen off the origin counts too.
  EXPECT_EQ(platform::primaryTop(std::vector<FrameRect>{{-10, 40, 800, 600}}), 640);
}

TEST(ScreenCoords, FramesAndPointsFlipBothWays) {
  struct Case {
    FrameRect bottomLeft;
    double top;
    FrameRect topLeft;
  };
  const Case cases[] = {
      {{100, 200, 800, 600}, 900, {100, 100, 800, 600}},         // on a primary 900 high
      {{0, 0, 1440, 900}, 900, {0, 0, 1440, 900}},               // the primary itself
      {{0, 900, 1920, 1080}, 900, {0, -1080, 1920, 1080}},       // a screen above the primary
      {{-1280, -124, 1280, 1024}, 900, {-1280, 0, 1280, 1024}},  // left of it, tops aligned
      {{10.5, 20.25, 300, 200.5}, 900, {10.5, 679.25, 300, 200.5}},
  };
  for (const Case& c : cases) {
    // The new y is top - (y + height): 900 - (200 + 600) = 100. The same formula undoes itself:
    // 900 - (100 + 600) = 200.
    EXPECT_EQ(platform::topLeftFrame(c.bottomLeft, c.top), c.topLeft) << c.bottomLeft;
    EXPECT_EQ(platform::bottomLeftFrame(c.topLeft, c.top), c.bottomLeft) << c.topLeft;
  }
  EXPECT_EQ(platform::topLeftPoint({300, 0}, 900), (PointD{300, 900})) << "the primary's bottom edge";
  EXPECT_EQ(platform::topLeftPoint({-5.5, 1000}, 900), (PointD{-5.5, -100}));
  EXPECT_EQ(platform::bottomLeftPoint({-5.5, -100}, 900), (PointD{-5.5, 1000}));
}

TEST(ScreenCoords, RoundsHalvesAwayFromZeroWithin32Bits) {
  struct Case {
    double value;
    int32_t want;
  };
  // Out-of-range values clamp to the nearest limit and NaN gives 0; a plain cast of either would
  // be undefined.
  const Case cases[] = {
      {0.5, 1},
      {-0.5, -1},
      {1.4999, 1},
      {-2.5, -3},
      {699.5, 700},
      {1e12, std::numeric_limits<int32_t>::max()},
      {-1e12, std::numeric_limits<int32_t>::min()},
      {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::roundToInt32(c.value), c.want) << c.value;
}

}  // namespace
