#include "openh264/i420.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <libyuv/convert_argb.h>
#include <libyuv/row.h>
#define ZVN_I420_LIBYUV 1
#endif

namespace openh264 {

namespace {

inline void convertPixel(int32_t y, int32_t u, int32_t v, uint8_t* out) {
  const int32_t c = 298 * y;
  out[0] = clip8((c + 409 * v - 56992) >> 8);
  out[1] = clip8((c - 100 * u - 208 * v + 34784) >> 8);
  out[2] = clip8((c + 516 * u - 70688) >> 8);
  out[3] = 255;
}

#if defined(ZVN_I420_LIBYUV)

// libyuv's row functions work in 6-bit fixed point: per channel
//   out = clamp((floor(Y × 0x0101 × yToRgb / 65536) + bias + uCoeff × (U − 128) + vCoeff × (V − 128)) >> 6)
// with the chroma coefficients unsigned bytes whose sign the channel fixes (added for red and blue,
// subtracted for green). Our formula divided by four: 298/4 = 74.5 per Y (yToRgb 18998 gives
// floor(74.5 × Y) for every Y), 516/4 = 129, 100/4 = 25 and 208/4 = 52 per chroma step, and a bias
// of −16 × 74.5 + 32 (the rounding half) = −1160. Green and blue then come out exactly as the
// formula's; red's 409/4 = 102.25 is not a whole step and becomes 102, so red may be one lower or
// higher than the formula's. libyuv's own BT.601 set rounds blue's 129 to 128 and the Y scale
// down, which costs up to two steps.
//
// The picture is written as libyuv's ARGB (bytes B, G, R, A) from the planes given as (V, U): its
// "blue" byte comes first and is our red, its "red" byte third and is our blue.
libyuv::YuvConstants makeConstants() {
  libyuv::YuvConstants k;
  std::memset(&k, 0, sizeof k);
  constexpr uint8_t kRedPerV = 102, kGreenPerU = 25, kGreenPerV = 52, kBluePerU = 129;
  for (int lane = 0; lane < 32; lane += 2) {
    // Pairs (first plane, second plane) = (V, U).
    k.kUVToB[lane] = kRedPerV;
    k.kUVToG[lane] = kGreenPerV;
    k.kUVToG[lane + 1] = kGreenPerU;
    k.kUVToR[lane + 1] = kBluePerU;
  }
  for (int lane = 0; lane < 16; ++lane) {
    k.kYToRgb[lane] = 18998;
    k.kYBiasToRgb[lane] = -1160;
  }
  return k;
}

// libyuv's vector code loads the constants with aligned moves.
alignas(64) const libyuv::YuvConstants kConstants = makeConstants();

#endif

}  // namespace

bool planesFit(const I420Planes& planes) {
  if (planes.width <= 0 || planes.height <= 0) return false;
  if (planes.y == nullptr || planes.u == nullptr || planes.v == nullptr) return false;
  return planes.lumaStride >= planes.width && planes.chromaStride >= (planes.width + 1) / 2;
}

void i420ToRGBAReference(const I420Planes& planes, uint8_t* out, size_t outStride) {
  for (int32_t y = 0; y < planes.height; ++y) {
    const uint8_t* yRow = planes.y + static_cast<size_t>(y) * planes.lumaStride;
    const uint8_t* uRow = planes.u + static_cast<size_t>(y / 2) * planes.chromaStride;
    const uint8_t* vRow = planes.v + static_cast<size_t>(y / 2) * planes.chromaStride;
    uint8_t* row = out + static_cast<size_t>(y) * outStride;
    for (int32_t x = 0; x < planes.width; ++x) convertPixel(yRow[x], uRow[x / 2], vRow[x / 2], row + 4 * static_cast<size_t>(x));
  }
}

void i420ToRGBAFast(const I420Planes& planes, uint8_t* out, size_t outStride) {
#if defined(ZVN_I420_LIBYUV)
  libyuv::I420ToARGBMatrix(planes.y, planes.lumaStride, planes.v, planes.chromaStride, planes.u, planes.chromaStride,
                           out, static_cast<int>(outStride), &kConstants, planes.width, planes.height);
#else
  i420ToRGBAReference(planes, out, outStride);
#endif
}

bool i420ToRGBA(const I420Planes& planes, RgbaImage& image) {
  if (!planesFit(planes)) return false;
  if (image.empty() || image.width() != planes.width || image.height() != planes.height) {
    auto made = RgbaImage::make(planes.width, planes.height);
    if (!made) return false;
    image = std::move(*made);
  }
  i420ToRGBAFast(planes, image.data(), image.stride());
  return true;
}

}  // namespace openh264
