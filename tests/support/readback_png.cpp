/*
 * Turns bottom-up RGBA rows into the top-down order a PNG holds, then writes the file through
 * stb_image_write.
 */
#include "support/readback_png.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cstdlib>

namespace testsupport {

std::string writeReadbackPng(const std::vector<uint8_t>& rgba, int width, int height, const char* dirVariable,
                             const std::string& name) {
  const char* dir = std::getenv(dirVariable);
  const std::string path = std::string(dir ? dir : ".") + "/" + name;
  const size_t row = size_t(width) * 4;
  // An empty size or a buffer too short for it writes no file; the path still comes back.
  if (width <= 0 || height <= 0 || rgba.size() < row * size_t(height)) return path;
  std::vector<uint8_t> topDown(row * size_t(height));
  for (int y = 0; y < height; ++y) {
    // With height 3, output row 0 takes input row 2, and row 2 takes row 0.
    std::copy_n(rgba.begin() + std::ptrdiff_t(size_t(height - 1 - y) * row), row,
                topDown.begin() + std::ptrdiff_t(size_t(y) * row));
  }
  stbi_write_png(path.c_str(), width, height, 4, topDown.data(), int(row));
  return path;
}

}  // namespace testsupport
