// Where a known picture lies in a screenshot, found without knowing the layout around it: the
// picture's pixels all come from its own small set of colours, so the longest run of columns and
// then of rows made mostly of those colours is the picture (scaled to fit, or not). probe() then
// checks the picture there at the centres of its flat blocks.
#pragma once

#include <optional>
#include <string>

#include "openh264/rgba_image.h"
#include "tests/viewer_run/x_display.h"

namespace viewerrun {

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  std::string text() const;
};

// The box the picture's colours fill, or none when too little of them is on screen.
std::optional<Box> findPicture(const Shot& shot, const openh264::RgbaImage& picture);

struct ProbeResult {
  int probed = 0;
  int matched = 0;
  std::string firstMiss;  // "block (3, 5) at (412, 300): 12,40,200 for 10,41,199"
  bool ok() const { return probed > 0 && matched == probed; }
};

// Compares the centres of the picture's 16 × 16 blocks (every `step`th one) with where the box
// puts them on screen, each channel within `tolerance`.
ProbeResult probe(const Shot& shot, const Box& box, const openh264::RgbaImage& picture, int step = 3,
                  int tolerance = 8);

// The picture's point (x, y) in 0..1 for a screen point, as the box maps it.
double pictureX(const Box& box, int screenX);
double pictureY(const Box& box, int screenY);

}  // namespace viewerrun
