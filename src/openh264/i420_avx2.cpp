#include "openh264/i420_vector.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Only these functions use AVX2; i420.cpp calls them when the processor has it. Every function
// here carries the attribute, so nothing built for AVX2 can be shared with code that runs
// without it.
#define ZVN_AVX2 __attribute__((target("avx2")))

namespace openh264::vector {

namespace {

ZVN_AVX2 inline __m256i k16(int16_t value) { return _mm256_set1_epi16(value); }

// The multipliers, made once per picture and hidden from the optimiser: it would otherwise turn
// each multiplication by a constant into a chain of shifts and adds, several instructions where
// one multiply does.
struct Multipliers {
  __m256i by149, by204, by50, by104;
};

ZVN_AVX2 inline __m256i opaque(__m256i value) {
  asm("" : "+x"(value));
  return value;
}

ZVN_AVX2 inline Multipliers multipliers() { return {opaque(k16(149)), opaque(k16(204)), opaque(k16(50)), opaque(k16(104))}; }

// The per-sample terms of i420_vector.h for sixteen chroma samples (thirty-two pixels).
struct ChromaTerms {
  __m256i red, green, blueWhole, bluePart;
};

ZVN_AVX2 inline ChromaTerms chromaTerms(const Multipliers& m, const uint8_t* uRow, const uint8_t* vRow) {
  const __m256i u = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(uRow)));
  const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(vRow)));
  const __m256i twoU = _mm256_add_epi16(u, u);
  ChromaTerms t;
  // 204 × V wraps past 32767; the whole sum does not, and wrapping arithmetic gets it right.
  t.red = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(v, m.by204), _mm256_srli_epi16(v, 1)), k16(-25808));
  t.green = _mm256_sub_epi16(k16(20080), _mm256_add_epi16(_mm256_mullo_epi16(u, m.by50), _mm256_mullo_epi16(v, m.by104)));
  t.blueWhole = _mm256_sub_epi16(twoU, k16(138));
  t.bluePart = _mm256_add_epi16(twoU, k16(1392));
  return t;
}

// Red or green of sixteen pixels, less 128 and not yet clamped: (d >> 7).
ZVN_AVX2 inline __m256i shiftedChannel(__m256i luma, __m256i term) {
  return _mm256_srai_epi16(_mm256_adds_epi16(luma, term), 7);
}

// Blue of sixteen pixels, not yet clamped.
ZVN_AVX2 inline __m256i blueChannel(__m256i luma, const ChromaTerms& c) {
  return _mm256_add_epi16(c.blueWhole, _mm256_srai_epi16(_mm256_add_epi16(luma, c.bluePart), 7));
}

// The Y samples are taken as pairs: a 16-bit lane of the thirty-two bytes holds the even pixel
// in its low byte and the odd one in its high byte, and lane k's pair shares chroma sample k
// (the widened chroma sits as 0..7 | 8..15, as the pairs do in the two 128-bit halves). So each
// chroma term serves the even and the odd pixels as it is, without being doubled.
ZVN_AVX2 inline void convertThirtyTwo(const Multipliers& m, const uint8_t* yRow, const uint8_t* uRow,
                                      const uint8_t* vRow, uint8_t* out) {
  const ChromaTerms c = chromaTerms(m, uRow, vRow);
  const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(yRow));
  // 149 × (Y − 128) per pixel; 149 × Y wraps past 32767, the difference does not.
  const __m256i lumaEven = _mm256_sub_epi16(_mm256_mullo_epi16(_mm256_and_si256(pairs, k16(0xFF)), m.by149), k16(19072));
  const __m256i lumaOdd = _mm256_sub_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(pairs, 8), m.by149), k16(19072));
  // Per channel, bytes 0..7 of each half are its even pixels and 8..15 its odd ones.
  const __m256i topBit = _mm256_set1_epi8(-128);
  const __m256i r = _mm256_xor_si256(
      _mm256_packs_epi16(shiftedChannel(lumaEven, c.red), shiftedChannel(lumaOdd, c.red)), topBit);
  const __m256i g = _mm256_xor_si256(
      _mm256_packs_epi16(shiftedChannel(lumaEven, c.green), shiftedChannel(lumaOdd, c.green)), topBit);
  const __m256i b = _mm256_packus_epi16(blueChannel(lumaEven, c), blueChannel(lumaOdd, c));
  const __m256i alpha = _mm256_set1_epi8(-1);
  const __m256i rgEven = _mm256_unpacklo_epi8(r, g), rgOdd = _mm256_unpackhi_epi8(r, g);
  const __m256i baEven = _mm256_unpacklo_epi8(b, alpha), baOdd = _mm256_unpackhi_epi8(b, alpha);
  // Pixels 0, 2, 4, 6 | 16, 18, 20, 22 and so on, then zipped with their odd neighbours.
  const __m256i even0 = _mm256_unpacklo_epi16(rgEven, baEven), even1 = _mm256_unpackhi_epi16(rgEven, baEven);
  const __m256i odd0 = _mm256_unpacklo_epi16(rgOdd, baOdd), odd1 = _mm256_unpackhi_epi16(rgOdd, baOdd);
  const __m256i p0 = _mm256_unpacklo_epi32(even0, odd0);  // pixels 0..3 | 16..19
  const __m256i p1 = _mm256_unpackhi_epi32(even0, odd0);  // 4..7 | 20..23
  const __m256i p2 = _mm256_unpacklo_epi32(even1, odd1);  // 8..11 | 24..27
  const __m256i p3 = _mm256_unpackhi_epi32(even1, odd1);  // 12..15 | 28..31
  auto* o = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(o + 0, _mm256_permute2x128_si256(p0, p1, 0x20));
  _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
  _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
  _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
}

}  // namespace

ZVN_AVX2 void convertEvenColumnsAvx2(const I420Planes& planes, uint8_t* out, size_t outStride) {
  const int32_t evenWidth = planes.width & ~1;
  // The last step starts early enough to end at the last even column, converting a few pixels
  // twice; it starts on an even column so that its chroma pairs line up.
  const int32_t lastStep = evenWidth - kAvx2Block;
  const Multipliers m = multipliers();
  for (int32_t y = 0; y < planes.height; ++y) {
    const uint8_t* yRow = planes.y + static_cast<size_t>(y) * planes.lumaStride;
    const uint8_t* uRow = planes.u + static_cast<size_t>(y / 2) * planes.chromaStride;
    const uint8_t* vRow = planes.v + static_cast<size_t>(y / 2) * planes.chromaStride;
    uint8_t* row = out + static_cast<size_t>(y) * outStride;
    for (int32_t x = 0;; x += kAvx2Block) {
      if (x > lastStep) x = lastStep;
      convertThirtyTwo(m, yRow + x, uRow + x / 2, vRow + x / 2, row + 4 * static_cast<size_t>(x));
      if (x == lastStep) break;
    }
  }
}

}  // namespace openh264::vector

#endif
