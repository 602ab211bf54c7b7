/*
 * Tests the rules that decide where a window opens, on plain rectangles without a real display.
 * Place builds on the other two: it returns the remembered frame if Usable accepts it, and
 * otherwise the Centred80 rectangle of the focused screen. ScreenAt is tested by itself.
 */
#include "wingeom/rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "wingeom/print.h"

namespace {

using wingeom::Geometry;
using wingeom::Point;
using wingeom::Rect;

// A main display and a second one to its right, a little lower.
const std::vector<Rect> kTwoScreens{{0, 0, 1440, 900}, {1440, 100, 3360, 1180}};

// The exact-edge case gives the strip's size, 160 by 48 from the top left corner: 1280 + 160 =
// 1440 and 852 + 48 = 900. One point lower ends at 901 and fails.
TEST(Usable, OnlyTheGrabStripMustBeOnOneScreen) {
  struct Case {
    const char* what;
    Rect frame;
    bool usable;
  };
  const Case cases[] = {
      {"inside the main display", {100, 100, 1100, 800}, true},
      {"hanging off the bottom right", {1300, 800, 2900, 1900}, false},
      {"strip across the border of two screens", {1400, 200, 2400, 900}, false},
      {"strip on the second, body hanging off it", {1440, 100, 5000, 3000}, true},
      {"strip on the edges exactly", {1280, 852, 2000, 1600}, true},
      {"one point past the bottom edge", {1280, 853, 2000, 1600}, false},
      {"above the main display", {100, -10, 900, 600}, false},
      {"small frame: its own size is the strip", {1400, 860, 1440, 900}, true},
      {"empty frame", {100, 100, 100, 500}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(wingeom::Usable(c.frame, kTwoScreens), c.usable) << c.what << " " << c.frame;
  EXPECT_FALSE(wingeom::Usable({100, 100, 1100, 800}, {})) << "no screens";
}

// For the odd screen, 1281 * 4 / 5 gives 1024, half of the remaining 257 gives 128, and so minX is
// -1281 + 128 = -1153.
TEST(Centred80, TakesFourFifthsCentred) {
  struct Case {
    Rect screen, want;
  };
  const Case cases[] = {
      {{0, 0, 1440, 900}, {144, 90, 1296, 810}},
      {{1440, 100, 3360, 1180}, {1632, 208, 3168, 1072}},
      {{-1281, -3, 0, 1021}, {-1153, 99, -129, 918}},  // odd sizes truncate, then halve the rest
      {{0, 0, 1, 900}, {}},                               // 4/5 of 1 is 0: empty
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(wingeom::Centred80(c.screen), c.want) << c.screen;
}

TEST(Place, RememberedFrameElseCentredOnTheFocusedScreen) {
  const Geometry placed{.W = 1040, .H = 680, .X = 1500, .Y = 150, .PW = 1040, .PH = 708};
  // The frame lies on the second screen and is kept although screen 0 has the focus.
  EXPECT_EQ(wingeom::Place(placed, 0, kTwoScreens), placed.Frame());

  const Geometry offScreen{.W = 1040, .H = 680, .X = 4000, .Y = 150, .PW = 1040, .PH = 708};
  EXPECT_EQ(wingeom::Place(offScreen, 1, kTwoScreens), wingeom::Centred80(kTwoScreens[1]));
  EXPECT_EQ(wingeom::Place(Geometry{.W = 1040, .H = 680}, 0, kTwoScreens), (Rect{144, 90, 1296, 810}));
  // An index that names no screen falls back to the first one.
  for (int outside : {-1, 2, 99})
    EXPECT_EQ(wingeom::Place(offScreen, outside, kTwoScreens), wingeom::Centred80(kTwoScreens[0])) << outside;

  EXPECT_EQ(wingeom::Place(placed, 0, {}), std::nullopt) << "no screens";
  const std::vector<Rect> tiny{{0, 0, 1, 1}};
  EXPECT_EQ(wingeom::Place(offScreen, 0, tiny), std::nullopt) << "nothing left after 80 %";
}

// Minimum edges belong to a screen and maximum edges do not, so x = 1440 is already on the second
// one. -1 means no screen.
TEST(ScreenAt, FirstScreenHoldingThePoint) {
  struct Case {
    Point p;
    int want;
  };
  const Case cases[] = {
      {{0, 0}, 0},       {{1439, 899}, 0}, {{1440, 100}, 1}, {{1440, 99}, -1},
      {{3359, 1179}, 1}, {{3360, 500}, -1}, {{-1, 10}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(wingeom::ScreenAt(c.p, kTwoScreens), c.want) << c.p;
  const std::vector<Rect> overlapping{{0, 0, 100, 100}, {50, 50, 150, 150}};
  EXPECT_EQ(wingeom::ScreenAt({60, 60}, overlapping), 0) << "the first one wins";
}

}  // namespace
