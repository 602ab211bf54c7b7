/*
 * Checks two generated cursor pictures pixel by pixel, without a window. Each test asks for an
 * image, first makes sure that the buffer holds four bytes for each pixel, and then reads it
 * through one classifier that reduces a pixel to clear, white, black or anything else. Both tests
 * walk the whole image and demand that nothing else turns up and that black separates white from
 * transparency; the remaining checks are about the shape and the hot spot.
 */
#include "gx/cursor_image.h"

#include <gtest/gtest.h>

namespace {

enum class Ink { Clear, White, Black, Other };

// Rows lie one after the other, four bytes a pixel with alpha last. Alpha is tested first, so the
// colour of a fully transparent pixel does not matter, and half-transparent edges count as Other.
// There is no bounds check: x and y must lie inside the image.
Ink inkAt(const gx::CursorImage& image, int x, int y) {
  const uint8_t* p = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
  if (p[3] == 0) return Ink::Clear;
  if (p[3] != 255) return Ink::Other;
  if (p[0] == 255 && p[1] == 255 && p[2] == 255) return Ink::White;
  if (p[0] == 0 && p[1] == 0 && p[2] == 0) return Ink::Black;
  return Ink::Other;
}

TEST(DiagonalResizeCursor, AWhiteDoubleArrowFromTopLeftToBottomRight) {
  const gx::CursorImage image = gx::diagonalResizeCursor();
  ASSERT_GT(image.width, 8);
  ASSERT_EQ(image.width, image.height);
  ASSERT_EQ(image.rgba.size(), size_t(image.width) * size_t(image.height) * 4);
  const int last = image.width - 1;
  EXPECT_EQ(image.hotX, last / 2);
  EXPECT_EQ(image.hotY, last / 2);

  EXPECT_EQ(inkAt(image, image.hotX, image.hotY), Ink::White) << "the hot spot is on the arrow";
  EXPECT_EQ(inkAt(image, 1, 1), Ink::White) << "top-left tip";
  EXPECT_EQ(inkAt(image, last - 1, last - 1), Ink::White) << "bottom-right tip";
  EXPECT_EQ(inkAt(image, last, 0), Ink::Clear) << "nothing towards the other diagonal";
  EXPECT_EQ(inkAt(image, 0, last), Ink::Clear);
  EXPECT_EQ(inkAt(image, 0, 0), Ink::Black) << "the outline wraps the tips";

  int white = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Ink ink = inkAt(image, x, y);
      ASSERT_NE(ink, Ink::Other) << x << "," << y;
      if (ink == Ink::White) ++white;
      // The same under a half turn and across the arrow's own diagonal.
      EXPECT_EQ(ink, inkAt(image, last - x, last - y)) << x << "," << y;
      EXPECT_EQ(ink, inkAt(image, y, x)) << x << "," << y;
      // White never touches transparency: the arrow shows on any background.
      if (ink != Ink::White) continue;
      for (int ny = std::max(0, y - 1); ny <= std::min(last, y + 1); ++ny) {
        for (int nx = std::max(0, x - 1); nx <= std::min(last, x + 1); ++nx)
          EXPECT_NE(inkAt(image, nx, ny), Ink::Clear) << x << "," << y << " next to " << nx << "," << ny;
      }
    }
  }
  EXPECT_GT(white, image.width * 2) << "a shaft and two heads, not a dot";
}

}  // namespace

namespace {

TEST(ClosedHandCursor, AWhiteFistOutlinedInBlackWithTheHotSpotOnThePalm) {
  const gx::CursorImage image = gx::closedHandCursor();
  ASSERT_EQ(image.width, image.height);
  ASSERT_EQ(image.rgba.size(), size_t(image.width) * size_t(image.height) * 4);
  EXPECT_EQ(inkAt(image, image.hotX, image.hotY), Ink::White) << "the hot spot is on the hand";
  int white = 0;
  // Both start just outside the image, each on the far side, so the first white pixel replaces
  // both.
  int topWhite = image.height, bottomWhite = -1;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Ink ink = inkAt(image, x, y);
      ASSERT_NE(ink, Ink::Other) << x << "," << y;
      if (ink != Ink::White) continue;
      ++white;
      topWhite = std::min(topWhite, y);
      bottomWhite = std::max(bottomWhite, y);
      // This also lets the neighbour loops below run without clamping to the image.
      ASSERT_TRUE(x > 0 && y > 0 && x < image.width - 1 && y < image.height - 1) << "room for the outline";
      for (int ny = y - 1; ny <= y + 1; ++ny) {
        for (int nx = x - 1; nx <= x + 1; ++nx)
          EXPECT_NE(inkAt(image, nx, ny), Ink::Clear) << x << "," << y << " next to " << nx << "," << ny;
      }
    }
  }
  EXPECT_GT(white, image.width * image.height / 3) << "a fist, not a finger";
  // The knuckles: white and black take turns along the top row of the hand.
  int turns = 0;
  // White keeps off the first and last columns, so each white run adds two changes, one going in
  // and one coming out; four fingers give at least 8.
  for (int x = 1; x < image.width; ++x) turns += inkAt(image, x, topWhite) != inkAt(image, x - 1, topWhite);
  EXPECT_GE(turns, 7) << "four fingers with creases between them";
  EXPECT_GT(bottomWhite - topWhite, image.height / 2);
}

}  // namespace
