/*
 * Makes known pictures and packs them as video channel payloads. A picture can go through crop and
 * encodeJpeg into tile payloads, or through rgbaToI420 into the planes the H.264 encoder takes.
 * The colours of testPattern come from a palette that is tested against this code's own JPEG round
 * trip and built once, on first use. The only state shared between calls is that palette, which
 * stays constant once built.
 */
#include "videofeed/videofeed.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace videofeed {

namespace {

constexpr int32_t kBlock = 16;
constexpr size_t kPaletteSize = 64;

struct Colour {
  uint8_t r, g, b;
};

// Sizes are compared first, so memcmp reads the same number of bytes from both pictures.
bool sameBytes(const RgbaImage& a, const RgbaImage& b) {
  return a.sameSize(b) && std::memcmp(a.data(), b.data(), a.byteSize()) == 0;
}

// Gives an empty picture on every failure, and each path after the handle is created destroys it.
RgbaImage decodeJpeg(std::span<const uint8_t> jpeg) {
  RgbaImage none;
  tjhandle handle = tjInitDecompress();
  if (handle == nullptr) return none;
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height,
                          &subsampling, &colourspace) != 0) {
    tjDestroy(handle);
    return none;
  }
  auto image = RgbaImage::make(width, height);
  // The test of image comes first because its buffer is used in the same condition.
  if (!image || tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), image->data(), width,
                              static_cast<int>(image->stride()), height, TJPF_RGBA, 0) != 0) {
    tjDestroy(handle);
    return none;
  }
  tjDestroy(handle);
  return std::move(*image);
}

// Colours that come back unchanged from JPEG at quality 100 with 4:4:4 sampling: a flat 8 × 8
// block is coded by its DC term alone, so only the colour conversion can change it, and these
// are the colours it does not change. Found once by trying a spread of candidates.
const std::array<Colour, kPaletteSize>& palette() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait for the search to finish.
  static const std::array<Colour, kPaletteSize> colours = [] {
    std::array<Colour, kPaletteSize> found{};
    size_t count = 0;
    uint32_t seed = 12345;
    for (int attempt = 0; attempt < 100000 && count < kPaletteSize; ++attempt) {
      // Unsigned arithmetic wraps by definition, and the seed is fixed, so the candidates come in
      // the same order on every run.
      seed = seed * 1103515245u + 12345u;
      const Colour candidate{static_cast<uint8_t>(seed >> 24), static_cast<uint8_t>(seed >> 16),
                             static_cast<uint8_t>(seed >> 8)};
      auto block = RgbaImage::make(8, 8);
      for (int32_t i = 0; i < 64; ++i) {
        uint8_t* pixel = block->data() + 4 * i;
        pixel[0] = candidate.r;
        pixel[1] = candidate.g;
        pixel[2] = candidate.b;
        pixel[3] = 255;
      }
      // A candidate is kept only if all 64 pixels return exactly, alpha included.
      if (sameBytes(decodeJpeg(encodeJpeg(*block, 100)), *block)) found[count++] = candidate;
    }
    // Greys always survive; fill up with them should the search ever come up short.
    for (size_t i = count; i < kPaletteSize; ++i) {
      // The last index, 63, gives level 252, so the product fits a byte.
      const auto level = static_cast<uint8_t>(i * 4);
      found[i] = Colour{level, level, level};
    }
    return found;
  }();
  return colours;
}

// High byte first: 640 is 0x0280 and goes out as 02 80.
void put16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

}  // namespace

RgbaImage testPattern(int32_t width, int32_t height, int frame) {
  auto image = RgbaImage::make(width, height);
  if (!image) return {};
  const auto& colours = palette();
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = image->row(y);
    for (int32_t x = 0; x < width; ++x) {
      // One column of blocks in eight moves on with each frame, like a window being dragged.
      const int32_t column = x / kBlock;
      // In frame 1 the columns 1, 9, 17 and so on are shifted by 4; in frame 2 they return to
      // their base colours and columns 2, 10, 18 are shifted by 7.
      const int shift = column % 8 == frame % 8 ? frame * 3 + 1 : 0;
      // Example: x = 40, y = 20 in frame 1 is block column 2, row 1, unshifted, so the index is 14
      // + 13 = 27.
      const size_t index = static_cast<size_t>(column * 7 + (y / kBlock) * 13 + shift) % kPaletteSize;
      const Colour& colour = colours[index];
      row[4 * x + 0] = colour.r;
      row[4 * x + 1] = colour.g;
      row[4 * x + 2] = colour.b;
      row[4 * x + 3] = 255;
    }
  }
  return std::move(*image);
}

RgbaImage desktopPattern(int32_t width, int32_t height, int frame) {
  auto image = RgbaImage::make(width, height);
  if (!image) return {};
  // Windows: (x, y, width, height, colour); the last one moves with the frame.
  struct Window {
    int32_t x, y, w, h;
    Colour colour;
  };
  // At width 640 the last window is 160 wide and its left edge is taken modulo 480, so it stays
  // inside the picture and is back at 0 in frame 20. The max keeps the divisor from being 0.
  const Window windows[] = {
      {width / 10, height / 8, width / 2, height / 2, {245, 245, 247}},
      {width / 2, height / 3, width / 3, height / 2, {30, 32, 38}},
      {(frame * 24) % std::max(1, width - width / 4), height / 5, width / 4, height / 3, {250, 250, 240}},
  };
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = image->row(y);
    for (int32_t x = 0; x < width; ++x) {
      // The quotient stays below 120, so red runs from 40 to at most 159 without overflowing the
      // byte; green and blue are bounded the same way.
      uint8_t r = static_cast<uint8_t>(40 + 120 * x / std::max(1, width));
      uint8_t g = static_cast<uint8_t>(60 + 100 * y / std::max(1, height));
      uint8_t b = static_cast<uint8_t>(140 + 60 * (x + y) / std::max(1, width + height));
      // No early exit: where windows overlap, the later one in the list paints over the earlier.
      for (const Window& window : windows) {
        if (x < window.x || y < window.y || x >= window.x + window.w || y >= window.y + window.h) continue;
        r = window.colour.r;
        g = window.colour.g;
        b = window.colour.b;
        // Text-like strokes: short dark runs on rows 14 pixels apart.
        const int32_t line = (y - window.y) % 14, column = (x - window.x) % 9;
        // Strokes fill rows 4 to 10 of each 14 and the first 6 of every 9 columns, with gaps cut
        // by the modulo 11 test. They invert the window's colour, so on the dark window they are
        // light: 30 becomes 225.
        if (line >= 4 && line < 11 && column < 6 && ((x * 7 + y / 14 * 13) % 11) < 8) {
          r = static_cast<uint8_t>(255 - r);
          g = static_cast<uint8_t>(255 - g);
          b = static_cast<uint8_t>(255 - b);
        }
      }
      row[4 * x + 0] = r;
      row[4 * x + 1] = g;
      row[4 * x + 2] = b;
      row[4 * x + 3] = 255;
    }
  }
  return std::move(*image);
}

RgbaImage crop(const RgbaImage& image, int32_t x, int32_t y, int32_t width, int32_t height) {
  auto part = RgbaImage::make(width, height);
  if (!part) return {};
  for (int32_t row = 0; row < height; ++row) {
    // The part's stride sets how many bytes are copied per row; the source offset is 4 bytes per
    // pixel.
    std::memcpy(part->row(row), image.row(y + row) + 4 * static_cast<size_t>(x), part->stride());
  }
  return std::move(*part);
}

Bytes encodeJpeg(const RgbaImage& image, int quality, Sampling sampling) {
  tjhandle handle = tjInitCompress();
  if (handle == nullptr) return {};
  // A null pointer with size 0 makes TurboJPEG allocate the output itself, so it must be released
  // with tjFree once copied.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  Bytes out;
  if (tjCompress2(handle, image.data(), image.width(), static_cast<int>(image.stride()), image.height(), TJPF_RGBA,
                  &jpeg, &size, sampling == Sampling::full444 ? TJSAMP_444 : TJSAMP_420, quality,
                  TJFLAG_ACCURATEDCT) == 0) {
    out.assign(jpeg, jpeg + size);
  }
  tjFree(jpeg);
  tjDestroy(handle);
  return out;
}

Bytes tilePayload(uint16_t x, uint16_t y, std::span<const uint8_t> jpeg) {
  // The JPEG starts at offset 9. For x = 100, y = 50 the header is 00 00 64 00 32 and four zero
  // bytes.
  Bytes out{0};
  put16(out, x);
  put16(out, y);
  out.insert(out.end(), 4, 0);
  out.insert(out.end(), jpeg.begin(), jpeg.end());
  return out;
}

Bytes sizePayload(uint16_t width, uint16_t height) {
  Bytes out{1};
  put16(out, width);
  put16(out, height);
  return out;
}

Bytes configPayload(uint16_t width, uint16_t height, std::span<const uint8_t> parameterSets) {
  // The header is 6 bytes, and with empty parameter sets it is the whole payload.
  Bytes out{2, 0};
  put16(out, width);
  put16(out, height);
  out.insert(out.end(), parameterSets.begin(), parameterSets.end());
  return out;
}

Bytes framePayload(bool keyFrame, std::span<const uint8_t> accessUnit) {
  // Reserved whole before the header goes in: GCC 12 at -O3 otherwise takes the insert into a
  // two-byte vector for a copy past its end (-Warray-bounds).
  Bytes out;
  out.reserve(2 + accessUnit.size());
  out.push_back(3);
  out.push_back(static_cast<uint8_t>(keyFrame ? 1 : 0));
  out.insert(out.end(), accessUnit.begin(), accessUnit.end());
  return out;
}

std::vector<Bytes> jpegTilePayloads(const RgbaImage& image, int32_t tile, int quality, Sampling sampling) {
  std::vector<Bytes> payloads;
  // tile is the loop step, so it must be above 0, and offsets must fit the 16-bit fields.
  for (int32_t y = 0; y < image.height(); y += tile) {
    for (int32_t x = 0; x < image.width(); x += tile) {
      // Edge tiles shrink to what is left: a 70 × 40 picture with tile 32 gives widths 32, 32, 6
      // and heights 32, 8, six payloads in all.
      const RgbaImage part = crop(image, x, y, std::min(tile, image.width() - x), std::min(tile, image.height() - y));
      payloads.push_back(
          tilePayload(static_cast<uint16_t>(x), static_cast<uint16_t>(y), encodeJpeg(part, quality, sampling)));
    }
  }
  return payloads;
}

I420Picture rgbaToI420(const RgbaImage& image) {
  I420Picture out;
  out.width = image.width();
  out.height = image.height();
  // Rounded up so that an odd last column or row still gets a chroma sample: width 5 gives 3. This
  // must agree with chromaStride.
  const int32_t chromaWidth = (out.width + 1) / 2;
  const int32_t chromaHeight = (out.height + 1) / 2;
  out.y.resize(static_cast<size_t>(out.width) * out.height);
  out.u.resize(static_cast<size_t>(chromaWidth) * chromaHeight);
  out.v.resize(out.u.size());
  for (int32_t y = 0; y < out.height; ++y) {
    const uint8_t* row = image.row(y);
    for (int32_t x = 0; x < out.width; ++x) {
      const int r = row[4 * x], g = row[4 * x + 1], b = row[4 * x + 2];
      // Black gives 16 and white gives (56228 >> 8) + 16 = 235, the ends of the limited range.
      out.y[static_cast<size_t>(y) * out.width + x] = static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    }
  }
  for (int32_t cy = 0; cy < chromaHeight; ++cy) {
    for (int32_t cx = 0; cx < chromaWidth; ++cx) {
      int r = 0, g = 0, b = 0, n = 0;
      // The bounds clip blocks at odd edges, so n is 4, 2 or 1. It is never 0, since the block's
      // first pixel is always inside.
      for (int32_t dy = 0; dy < 2 && 2 * cy + dy < out.height; ++dy) {
        const uint8_t* row = image.row(2 * cy + dy);
        for (int32_t dx = 0; dx < 2 && 2 * cx + dx < out.width; ++dx) {
          const uint8_t* pixel = row + 4 * (2 * cx + dx);
          r += pixel[0];
          g += pixel[1];
          b += pixel[2];
          ++n;
        }
      }
      // Adding n / 2 rounds the mean to nearest: a sum of 10 over 4 pixels gives 3.
      r = (r + n / 2) / n;
      g = (g + n / 2) / n;
      b = (b + n / 2) / n;
      const size_t at = static_cast<size_t>(cy) * chromaWidth + cx;
      // Each set of weights sums to 0, so greys give 128 in both planes. The sum may be negative
      // and the shift rounds down: full yellow gives -112 + 128 = 16, full blue 112 + 128 = 240.
      out.u[at] = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
      out.v[at] = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
  }
  return out;
}

}  // namespace videofeed
