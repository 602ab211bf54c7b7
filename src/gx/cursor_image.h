// Cursor images that GLFW 3.3 lacks as standard shapes: the diagonal resize arrow of the
// window's resize grip (top-left to bottom-right). Pure pixels, so tests check them without a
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

}  // namespace gx
