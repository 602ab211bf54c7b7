// Comparing a picture the viewer shows with the one the host drew: bit for bit (JPEG at quality
// 100 with 4:4:4 sampling), or within a small per-channel tolerance (H.264).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "openh264/rgba_image.h"

namespace testsupport {

struct PictureDifference {
  bool sameSize = false;
  int maximum = 0;              // the largest difference of one channel value
  double mean = 0;              // the mean difference over every channel value
  double withinTolerance = 0;   // the share of channel values no further off than the tolerance

  bool exact() const { return sameSize && maximum == 0; }
  // Close enough to count as the same picture through a lossy codec, and far enough from any
  // other picture of the test pattern (which differs in a whole column of blocks in eight).
  bool close() const { return sameSize && mean <= 2.0 && withinTolerance >= 0.995; }
};

inline constexpr int kPictureTolerance = 12;

inline PictureDifference comparePictures(const openh264::RgbaImage& shown, const openh264::RgbaImage& drawn) {
  PictureDifference d;
  d.sameSize = !shown.empty() && shown.sameSize(drawn);
  if (!d.sameSize) return d;
  long long sum = 0, within = 0;
  for (int32_t y = 0; y < shown.height(); ++y) {
    const uint8_t* a = shown.row(y);
    const uint8_t* b = drawn.row(y);
    for (size_t i = 0; i < shown.stride(); ++i) {
      const int delta = std::abs(int(a[i]) - int(b[i]));
      d.maximum = std::max(d.maximum, delta);
      sum += delta;
      within += delta <= kPictureTolerance ? 1 : 0;
    }
  }
  const auto values = static_cast<double>(shown.byteSize());
  d.mean = static_cast<double>(sum) / values;
  d.withinTolerance = static_cast<double>(within) / values;
  return d;
}

inline std::ostream& operator<<(std::ostream& out, const PictureDifference& d) {
  if (!d.sameSize) return out << "{pictures of different sizes}";
  return out << "{max " << d.maximum << ", mean " << d.mean << ", within " << kPictureTolerance << ": "
             << d.withinTolerance * 100 << "%}";
}

// A copy of a picture (the framebuffer's snapshot changes under a later imageOp).
inline openh264::RgbaImage copyPicture(const openh264::RgbaImage& picture) {
  auto copy = openh264::RgbaImage::make(picture.width(), picture.height());
  if (!copy) return {};
  std::memcpy(copy->data(), picture.data(), copy->byteSize());
  return std::move(*copy);
}

}  // namespace testsupport
