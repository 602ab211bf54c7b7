#include "openh264/i420.h"

#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// Pixels [from, width) of one row with the plain formula.
void convertRowTail(const uint8_t* yRow, const uint8_t* uRow, const uint8_t* vRow, int32_t from, int32_t width,
                    uint8_t* out) {
  for (int32_t x = from; x < width; ++x) convertPixel(yRow[x], uRow[x / 2], vRow[x / 2], out + 4 * static_cast<size_t>(x));
}

#if defined(__SSE2__)

// Two 16-bit coefficients as one 32-bit lane for _mm_madd_epi16: low × first + high × second.
inline __m128i pairOf(int16_t low, int16_t high) {
  return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(low)) |
                        (static_cast<int32_t>(static_cast<uint16_t>(high)) << 16));
}

struct Coefficients {
  __m128i yv = pairOf(298, 409);
  __m128i yuGreen = pairOf(298, -100);
  __m128i vGreen = pairOf(-208, 0);
  __m128i yuBlue = pairOf(298, 516);
  __m128i red = _mm_set1_epi32(-56992);
  __m128i green = _mm_set1_epi32(34784);
  __m128i blue = _mm_set1_epi32(-70688);
};

// Four pixels: y, u, v as 16-bit lanes 0..3 of their registers. Returns R, G, B as 32-bit lanes.
inline void convertFour(const Coefficients& k, __m128i y, __m128i u, __m128i v, __m128i& r, __m128i& g, __m128i& b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i yv = _mm_unpacklo_epi16(y, v);
  const __m128i yu = _mm_unpacklo_epi16(y, u);
  const __m128i v0 = _mm_unpacklo_epi16(v, zero);
  // The sums are exact in 32 bits; the arithmetic shift rounds towards minus infinity.
  r = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yv, k.yv), k.red), 8);
  g = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(yu, k.yuGreen), _mm_madd_epi16(v0, k.vGreen)), k.green), 8);
  b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yu, k.yuBlue), k.blue), 8);
}

// Eight pixels from 16-bit lanes: packs two groups of four into 16-bit results.
inline void convertEight(const Coefficients& k, __m128i y, __m128i u, __m128i v, __m128i& r, __m128i& g, __m128i& b) {
  __m128i r0, g0, b0, r1, g1, b1;
  convertFour(k, y, u, v, r0, g0, b0);
  convertFour(k, _mm_srli_si128(y, 8), _mm_srli_si128(u, 8), _mm_srli_si128(v, 8), r1, g1, b1);
  // Signed saturation to 16 bits keeps every value this formula can produce (−223..481).
  r = _mm_packs_epi32(r0, r1);
  g = _mm_packs_epi32(g0, g1);
  b = _mm_packs_epi32(b0, b1);
}

void convertRowSse2(const Coefficients& k, const uint8_t* yRow, const uint8_t* uRow, const uint8_t* vRow,
                    int32_t width, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yRow + x));
    const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uRow + x / 2));
    const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vRow + x / 2));
    const __m128i u = _mm_unpacklo_epi8(u8, u8);  // each chroma sample twice
    const __m128i v = _mm_unpacklo_epi8(v8, v8);

    __m128i rLow, gLow, bLow, rHigh, gHigh, bHigh;
    convertEight(k, _mm_unpacklo_epi8(y, zero), _mm_unpacklo_epi8(u, zero), _mm_unpacklo_epi8(v, zero), rLow, gLow, bLow);
    convertEight(k, _mm_unpackhi_epi8(y, zero), _mm_unpackhi_epi8(u, zero), _mm_unpackhi_epi8(v, zero), rHigh, gHigh,
                 bHigh);
    // Unsigned saturation to bytes is clip8.
    const __m128i r = _mm_packus_epi16(rLow, rHigh);
    const __m128i g = _mm_packus_epi16(gLow, gHigh);
    const __m128i b = _mm_packus_epi16(bLow, bHigh);

    const __m128i rgLow = _mm_unpacklo_epi8(r, g);
    const __m128i rgHigh = _mm_unpackhi_epi8(r, g);
    const __m128i baLow = _mm_unpacklo_epi8(b, alpha);
    const __m128i baHigh = _mm_unpackhi_epi8(b, alpha);
    __m128i* target = reinterpret_cast<__m128i*>(out + 4 * static_cast<size_t>(x));
    _mm_storeu_si128(target + 0, _mm_unpacklo_epi16(rgLow, baLow));
    _mm_storeu_si128(target + 1, _mm_unpackhi_epi16(rgLow, baLow));
    _mm_storeu_si128(target + 2, _mm_unpacklo_epi16(rgHigh, baHigh));
    _mm_storeu_si128(target + 3, _mm_unpackhi_epi16(rgHigh, baHigh));
  }
  convertRowTail(yRow, uRow, vRow, x, width, out);
}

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
    convertRowTail(yRow, uRow, vRow, 0, planes.width, out + static_cast<size_t>(y) * outStride);
  }
}

void i420ToRGBAFast(const I420Planes& planes, uint8_t* out, size_t outStride) {
#if defined(__SSE2__)
  const Coefficients k;
  for (int32_t y = 0; y < planes.height; ++y) {
    const uint8_t* yRow = planes.y + static_cast<size_t>(y) * planes.lumaStride;
    const uint8_t* uRow = planes.u + static_cast<size_t>(y / 2) * planes.chromaStride;
    const uint8_t* vRow = planes.v + static_cast<size_t>(y / 2) * planes.chromaStride;
    convertRowSse2(k, yRow, uRow, vRow, planes.width, out + static_cast<size_t>(y) * outStride);
  }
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
