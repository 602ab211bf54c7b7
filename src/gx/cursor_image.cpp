#include "gx/cursor_image.h"

#include <cstdlib>

namespace gx {

namespace {

constexpr int kSide = 17;              // odd: the arrow has a centre pixel
constexpr int kCentre = kSide / 2;
constexpr int kShaftHalfLength = 10;   // along the diagonal, in steps of x + y
constexpr int kHeadReach = 7;          // the tips sit this far from the centre on each axis
constexpr int kHeadLength = 6;         // the heads' legs, along the top/left and bottom/right

// Whether the pixel belongs to the white arrow. dx, dy: offset from the centre.
bool inArrow(int dx, int dy) {
  const int along = dx + dy;   // position on the top-left to bottom-right diagonal
  const int across = dx - dy;  // distance from it
  if (std::abs(across) <= 1 && std::abs(along) <= kShaftHalfLength) return true;
  // The heads: right triangles with their right angle at each tip.
  if (dx >= -kHeadReach && dy >= -kHeadReach && along <= -2 * kHeadReach + kHeadLength) return true;
  if (dx <= kHeadReach && dy <= kHeadReach && along >= 2 * kHeadReach - kHeadLength) return true;
  return false;
}

// The closed hand: 'X' white, '#' black; clear pixels next to white become the black outline.
constexpr int kHandSide = 16;
constexpr const char* kClosedHand[kHandSide] = {
    "................",
    "................",
    "................",
    "................",
    "....XX.XX.XX.XX.",
    "....XX#XX#XX#XX.",
    "....XXXXXXXXXXX.",
    "..XXXXXXXXXXXXX.",
    ".XXXXXXXXXXXXXX.",
    ".XXX#XXXXXXXXXX.",
    "..XXXXXXXXXXXXX.",
    "...XXXXXXXXXXXX.",
    "....XXXXXXXXXX..",
    ".....XXXXXXXXX..",
    "......XXXXXXXX..",
    "................",
};

// The image of a picture drawn in 'X' (white) and '#' (black), outlined in black.
CursorImage fromArt(const char* const* rows, int side, int hotX, int hotY) {
  CursorImage image{.width = side, .height = side, .hotX = hotX, .hotY = hotY};
  image.rgba.assign(size_t(side) * size_t(side) * 4, 0);
  const auto white = [&](int x, int y) { return x >= 0 && y >= 0 && x < side && y < side && rows[y][x] == 'X'; };
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      uint8_t* pixel = &image.rgba[(size_t(y) * size_t(side) + size_t(x)) * 4];
      if (white(x, y)) {
        pixel[0] = pixel[1] = pixel[2] = pixel[3] = 255;
        continue;
      }
      bool black = rows[y][x] == '#';
      for (int ny = y - 1; ny <= y + 1 && !black; ++ny) {
        for (int nx = x - 1; nx <= x + 1 && !black; ++nx) black = white(nx, ny);
      }
      if (black) pixel[3] = 255;
    }
  }
  return image;
}

}  // namespace

CursorImage closedHandCursor() { return fromArt(kClosedHand, kHandSide, 8, 9); }

CursorImage diagonalResizeCursor() {
  CursorImage image{.width = kSide, .height = kSide, .hotX = kCentre, .hotY = kCentre};
  image.rgba.assign(size_t(kSide) * kSide * 4, 0);
  const auto filled = [](int x, int y) {
    return x >= 0 && y >= 0 && x < kSide && y < kSide && inArrow(x - kCentre, y - kCentre);
  };
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      uint8_t* pixel = &image.rgba[(size_t(y) * kSide + size_t(x)) * 4];
      if (filled(x, y)) {
        pixel[0] = pixel[1] = pixel[2] = pixel[3] = 255;
        continue;
      }
      bool touches = false;  // the outline: every pixel next to the arrow
      for (int ny = y - 1; ny <= y + 1 && !touches; ++ny) {
        for (int nx = x - 1; nx <= x + 1 && !touches; ++nx) touches = filled(nx, ny);
      }
      if (touches) pixel[3] = 255;
    }
  }
  return image;
}

}  // namespace gx
