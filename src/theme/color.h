// A colour as four 8-bit channels, not premultiplied.
#pragma once

#include <cstdint>

namespace theme {

struct Rgba {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;

  // An opaque colour from 0xRRGGBB.
  static constexpr Rgba hex(uint32_t rgb) {
    return Rgba{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255};
  }

  friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

}  // namespace theme
