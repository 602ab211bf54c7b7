// The framebuffer's books of what changed: rectangles that merge where merging wastes nothing,
// fall back to their bounding box past a count and to the whole picture from half of it, and
// are forgotten by a hand-over; and the cells of the back store that lag behind the snapshot.
#include "viewerapp/screen/damage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace viewerapp {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// pictureRect and not in the unnamed one below. It makes a failed comparison print readable
// rectangles.
void PrintTo(const pictureRect& r, std::ostream* os) { *os << r.w << "x" << r.h << " at " << r.x << "," << r.y; }

namespace {

using Rects = std::vector<pictureRect>;

// The picture holds 2,073,600 pixels, so the half that counts as whole is 1,036,800, or 540 full
// rows.
constexpr int32_t kWidth = 1920, kHeight = 1080;

TEST(DamageRegionTest, RectanglesMergeWhereNothingIsWastedAndFallBackWhenMany) {
  Rects scattered;  // 17 tiles, no two touching
  // Steps of 110 leave gaps of 102 pixels between tiles 8 wide, and the last one starts at 1760,
  // still inside the picture. Their bounding box, 1768 by 208, stays well under half the picture,
  // so this case tests the count alone and does not tip over into whole.
  for (int32_t i = 0; i < 17; ++i) scattered.push_back({i * 110, (i % 2) * 200, 8, 8});
  struct Case {
    const char* name;
    Rects added;
    Rects want;
    bool whole;
  };
  // Two rectangles merge when together they fill a rectangle exactly, and a merged one can merge
  // again: the fourth tile of a block first completes a strip or column, which then joins the
  // other. The rectangles in want are compared in order. Two pieces of 270 full rows reach the
  // half together although neither does alone.
  const Case cases[] = {
      {"one tile", {{0, 0, 64, 64}}, {{0, 0, 64, 64}}, false},
      {"neighbours in a row make a strip",
       {{0, 0, 64, 64}, {64, 0, 64, 64}, {128, 0, 64, 64}},
       {{0, 0, 192, 64}},
       false},
      {"two strips make a block",
       {{0, 0, 64, 64}, {64, 0, 64, 64}, {0, 64, 64, 64}, {64, 64, 64, 64}},
       {{0, 0, 128, 128}},
       false},
      {"the block made in another order", {{64, 64, 64, 64}, {0, 0, 64, 64}, {0, 64, 64, 64}, {64, 0, 64, 64}},
       {{0, 0, 128, 128}}, false},
      {"diagonal neighbours stay apart", {{0, 0, 64, 64}, {64, 64, 64, 64}}, {{0, 0, 64, 64}, {64, 64, 64, 64}}, false},
      {"a tile inside a kept one adds nothing", {{0, 0, 128, 128}, {32, 32, 16, 16}}, {{0, 0, 128, 128}}, false},
      {"a larger one takes those it holds", {{32, 32, 16, 16}, {100, 100, 8, 8}, {0, 0, 128, 128}}, {{0, 0, 128, 128}},
       false},
      {"the same tile twice", {{10, 20, 30, 40}, {10, 20, 30, 40}}, {{10, 20, 30, 40}}, false},
      {"clipped to the picture", {{1900, 1060, 64, 64}}, {{1900, 1060, 20, 20}}, false},
      {"outside the picture: nothing", {{1920, 0, 64, 64}, {0, 1080, 8, 8}}, {}, false},
      {"more than kMaxRects: their bounding box", scattered, {{0, 0, 16 * 110 + 8, 208}}, false},
      {"half the picture: whole", {{0, 0, kWidth, kHeight / 2}}, {{0, 0, kWidth, kHeight}}, true},
      {"just under half: not whole", {{0, 0, kWidth, kHeight / 2 - 1}}, {{0, 0, kWidth, kHeight / 2 - 1}}, false},
      {"pieces adding up to half: whole",
       {{0, 0, kWidth, 270}, {0, 540, kWidth, 270}},
       {{0, 0, kWidth, kHeight}},
       true},
      {"after whole nothing more is kept", {{0, 0, kWidth, kHeight}, {5, 5, 5, 5}}, {{0, 0, kWidth, kHeight}}, true},
  };
  for (const Case& c : cases) {
    damageRegion region(kWidth, kHeight);
    for (const pictureRect& r : c.added) region.add(r);
    // After whole, rects() still gives one rectangle covering the picture, so a reader of the list
    // alone misses nothing.
    EXPECT_EQ(region.rects(), c.want) << c.name;
    EXPECT_EQ(region.whole(), c.whole) << c.name;
    EXPECT_EQ(region.empty(), c.want.empty()) << c.name;
  }
}

TEST(DamageRegionTest, AHandOverForgetsTheChangesAndANewSizeStartsClean) {
  damageRegion region(kWidth, kHeight);
  region.add({0, 0, 64, 64});
  region.clear();
  EXPECT_TRUE(region.empty());

  region.addWhole();
  EXPECT_TRUE(region.whole());
  region.clear();
  EXPECT_FALSE(region.whole()) << "a hand-over ends the whole change too";
  // This small rectangle would be swallowed if clear() left the whole state set, because a region
  // that is whole keeps nothing further.
  region.add({0, 0, 8, 8});
  EXPECT_EQ(region.rects(), (Rects{{0, 0, 8, 8}}));

  region.reset(64, 32);
  EXPECT_TRUE(region.empty());
  region.add({60, 30, 10, 10});
  EXPECT_EQ(region.rects(), (Rects{{60, 30, 4, 2}})) << "clipped to the new bounds";
}

// 200 × 130 pixels: four columns of cells (the last 8 wide) and three rows (the last 2 high).
TEST(CellSetTest, AWriteBringsBackItsCellsAndNamesThoseItTouchesInPart) {
  struct Case {
    const char* name;
    pictureRect write;
    Rects partly;  // to copy from the snapshot before the write
    Rects rest;    // what still lags afterwards
  };
  // Cells are 64 by 64, cut at the bounds. A write from 10 to 74 both ways touches columns 0 and 1
  // and rows 0 and 1 but fills none of those cells, so all four are named. The 8 by 2 corner write
  // fills its cut cell completely and needs no copy. What remains is joined along each row but not
  // across rows: columns 2 and 3 give 64 + 8 = 72.
  const Case cases[] = {
      {"one whole cell", {0, 0, 64, 64}, {}, {{64, 0, 136, 64}, {0, 64, 200, 64}, {0, 128, 200, 2}}},
      {"across four cells",
       {10, 10, 64, 64},
       {{0, 0, 64, 64}, {64, 0, 64, 64}, {0, 64, 64, 64}, {64, 64, 64, 64}},
       {{128, 0, 72, 64}, {128, 64, 72, 64}, {0, 128, 200, 2}}},
      {"the corner cell, cut by the bounds", {192, 128, 8, 2}, {},
       {{0, 0, 200, 64}, {0, 64, 200, 64}, {0, 128, 192, 2}}},
      {"everything", {0, 0, 200, 130}, {}, {}},
  };
  for (const Case& c : cases) {
    cellSet cells;
    cells.reset(200, 130);
    EXPECT_TRUE(cells.empty()) << c.name;
    EXPECT_TRUE(cells.beforeWrite(c.write).empty()) << c.name << ": nothing lags yet";
    cells.markAll();
    // This call also clears the lagging mark of every cell the write touches, filled or not. The
    // returned cells therefore have to be copied at once, and before the write, or the copy would
    // cover the new pixels.
    EXPECT_EQ(cells.beforeWrite(c.write), c.partly) << c.name;
    EXPECT_TRUE(cells.beforeWrite(c.write).empty()) << c.name << ": a second write finds nothing lagging";
    EXPECT_FALSE(cells.anyIn(c.write)) << c.name;
    EXPECT_EQ(cells.takeAll(), c.rest) << c.name;
    EXPECT_TRUE(cells.empty()) << c.name;
    EXPECT_TRUE(cells.takeAll().empty()) << c.name;
  }
}

TEST(CellSetTest, ChangedCellsAndCellsTakenUnderARectangle) {
  cellSet cells;
  cells.reset(200, 130);
  // Marking works by whole cells: these 4 by 4 pixels make the entire first cell lag, which is why
  // take() later returns it as 64 by 64.
  cells.mark({10, 10, 4, 4});
  cells.mark({193, 129, 20, 20});  // reaches out: only the corner cell
  EXPECT_TRUE(cells.anyIn({0, 0, 64, 64}));
  EXPECT_TRUE(cells.anyIn({63, 63, 2, 2})) << "touches the first cell";
  EXPECT_FALSE(cells.anyIn({64, 0, 64, 64}));
  EXPECT_FALSE(cells.anyIn({0, 64, 128, 64}));
  EXPECT_TRUE(cells.anyIn({192, 128, 1, 1}));
  EXPECT_FALSE(cells.anyIn({300, 300, 10, 10})) << "outside the bounds";

  EXPECT_EQ(cells.take({0, 0, 200, 130}), (Rects{{0, 0, 64, 64}, {192, 128, 8, 2}}));
  EXPECT_TRUE(cells.empty());
  cells.markAll();
  // The rectangle spans x 70 to 130 and y 10 to 70, so it reaches columns 1 and 2 in rows 0 and 1.
  // Each cell comes back entire and on its own, row by row, where takeAll() would join neighbours
  // into strips.
  EXPECT_EQ(cells.take({70, 10, 60, 60}),
            (Rects{{64, 0, 64, 64}, {128, 0, 64, 64}, {64, 64, 64, 64}, {128, 64, 64, 64}}));
  EXPECT_FALSE(cells.anyIn({64, 0, 128, 128}));
  // Cells outside the rectangle keep their marks, so a partial take leaves the rest for a later
  // one.
  EXPECT_TRUE(cells.anyIn({0, 0, 64, 64}));
}

}  // namespace
}  // namespace viewerapp
