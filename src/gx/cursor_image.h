// Cursor images that GLFW 3.3 lacks as standard shapes: the diagonal resize arrow of the
// window's resize grip (top-left to bottom-right) and the closed hand of a drag. Pure pixels, so tests check them without a
// display; window_glfw.cpp turns them into cursors.
#pragma once

#include <cstdint>
#include <vector>

namespace gx {

struct CursorImage {
  int width = 0, height = 0;
  int hotX = 0, hotY = 0;       // the pixel that points
  std::vector<uint8_t> rgba{};  // rows top-down, 4 bytes a pixel, not premultiplied
};

// A white double arrow from the top-left to the bottom-right corner with a black outline, on
// transparency; the hot spot is its centre.
CursorImage diagonalResizeCursor();

// A white closed hand (a fist seen from the back, knuckles up, thumb on the left) with a black
// outline and black creases between the fingers, on transparency; the hot spot is the palm.
CursorImage closedHandCursor();

}  // namespace gx
