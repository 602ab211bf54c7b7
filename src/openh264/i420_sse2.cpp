#include "openh264/i420_vector.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

// The same steps as the AVX2 kernel (i420_avx2.cpp), sixteen pixels at a time; every x86-64
// processor has SSE2.

namespace openh264::vector {

namespace {

inline __m128i k16(int16_t value) { return _mm_set1_epi16(value); }

// The multipliers, made once per picture and hidden from the optimiser, which would otherwise
// turn each multiplication by a constant into a longer chain of shifts and adds.
struct Multipliers {
  __m128i by149, by204, by50, by104;
};

inline __m128i opaque(__m128i value) {
  asm("" : "+x"(value));
  return value;
}

inline Multipliers multipliers() { return {opaque(k16(149)), opaque(k16(204)), opaque(k16(50)), opaque(k16(104))}; }

// The per-sample terms of i420_vector.h for eight chroma samples (sixteen pixels).
struct ChromaTerms {
  __m128i red, green, blueWhole, bluePart;
};

inline ChromaTerms chromaTerms(const Multipliers& m, const uint8_t* uRow, const uint8_t* vRow) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i u = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uRow)), zero);
  const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(vRow)), zero);
  const __m128i twoU = _mm_add_epi16(u, u);
  ChromaTerms t;
  t.red = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(v, m.by204), _mm_srli_epi16(v, 1)), k16(-25808));
  t.green = _mm_sub_epi16(k16(20080), _mm_add_epi16(_mm_mullo_epi16(u, m.by50), _mm_mullo_epi16(v, m.by104)));
  t.blueWhole = _mm_sub_epi16(twoU, k16(138));
  t.bluePart = _mm_add_epi16(twoU, k16(1392));
  return t;
}

inline __m128i shiftedChannel(__m128i luma, __m128i term) { return _mm_srai_epi16(_mm_adds_epi16(luma, term), 7); }

inline __m128i blueChannel(__m128i luma, const ChromaTerms& c) {
  return _mm_add_epi16(c.blueWhole, _mm_srai_epi16(_mm_add_epi16(luma, c.bluePart), 7));
}

// Y as pairs (even pixel in the low byte of a 16-bit lane, odd in the high), lane k's pair on
// chroma sample k.
inline void convertSixteen(const Multipliers& m, const uint8_t* yRow, const uint8_t* uRow, const uint8_t* vRow,
                           uint8_t* out) {
  const ChromaTerms c = chromaTerms(m, uRow, vRow);
  const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yRow));
  const __m128i lumaEven = _mm_sub_epi16(_mm_mullo_epi16(_mm_and_si128(pairs, k16(0xFF)), m.by149), k16(19072));
  const __m128i lumaOdd = _mm_sub_epi16(_mm_mullo_epi16(_mm_srli_epi16(pairs, 8), m.by149), k16(19072));
  // Per channel, bytes 0..7 are the even pixels and 8..15 the odd ones.
  const __m128i topBit = _mm_set1_epi8(-128);
  const __m128i r = _mm_xor_si128(_mm_packs_epi16(shiftedChannel(lumaEven, c.red), shiftedChannel(lumaOdd, c.red)), topBit);
  const __m128i g =
      _mm_xor_si128(_mm_packs_epi16(shiftedChannel(lumaEven, c.green), shiftedChannel(lumaOdd, c.green)), topBit);
  const __m128i b = _mm_packus_epi16(blueChannel(lumaEven, c), blueChannel(lumaOdd, c));
  const __m128i alpha = _mm_set1_epi8(-1);
  const __m128i rgEven = _mm_unpacklo_epi8(r, g), rgOdd = _mm_unpackhi_epi8(r, g);
  const __m128i baEven = _mm_unpacklo_epi8(b, alpha), baOdd = _mm_unpackhi_epi8(b, alpha);
  const __m128i even0 = _mm_unpacklo_epi16(rgEven, baEven), even1 = _mm_unpackhi_epi16(rgEven, baEven);
  const __m128i odd0 = _mm_unpacklo_epi16(rgOdd, baOdd), odd1 = _mm_unpackhi_epi16(rgOdd, baOdd);
  auto* o = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(o + 0, _mm_unpacklo_epi32(even0, odd0));  // pixels 0..3
  _mm_storeu_si128(o + 1, _mm_unpackhi_epi32(even0, odd0));  // 4..7
  _mm_storeu_si128(o + 2, _mm_unpacklo_epi32(even1, odd1));  // 8..11
  _mm_storeu_si128(o + 3, _mm_unpackhi_epi32(even1, odd1));  // 12..15
}

}  // namespace

void convertEvenColumnsSse2(const I420Planes& planes, uint8_t* out, size_t outStride) {
  const int32_t evenWidth = planes.width & ~1;
  // As in the AVX2 kernel: the last step ends at the last even column and starts on an even one.
  const int32_t lastStep = evenWidth - kSse2Block;
  const Multipliers m = multipliers();
  for (int32_t y = 0; y < planes.height; ++y) {
    const uint8_t* yRow = planes.y + static_cast<size_t>(y) * planes.lumaStride;
    const uint8_t* uRow = planes.u + static_cast<size_t>(y / 2) * planes.chromaStride;
    const uint8_t* vRow = planes.v + static_cast<size_t>(y / 2) * planes.chromaStride;
    uint8_t* row = out + static_cast<size_t>(y) * outStride;
    for (int32_t x = 0;; x += kSse2Block) {
      if (x > lastStep) x = lastStep;
      convertSixteen(m, yRow + x, uRow + x / 2, vRow + x / 2, row + 4 * static_cast<size_t>(x));
      if (x == lastStep) break;
    }
  }
}

}  // namespace openh264::vector

#endif
