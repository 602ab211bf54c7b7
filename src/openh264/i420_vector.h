// The vector kernels behind i420ToRGBAFast (i420.cpp chooses one per picture). Each converts
// pixel columns [0, width & ~1) of every row, exactly as the formula in i420.h does; the caller
// converts the last column of an odd width. The AVX2 kernel needs a width of at least 32, the
// SSE2 one at least 16, and the processor must have the instructions (i420.cpp asks it).
//
// Both compute in 16-bit lanes, though the formula's sums need 18 bits. Halved, each sum is
// 149 × Y + c with c = floor(chroma part / 2) (298 × Y is even), and its byte is that >> 7. Then:
//   - Red and green: d = 149 × (Y − 128) + e, e = c + 2688, is the halved sum less 16384, and both
//     terms fit a signed lane (e per chroma sample: −25808..26339 for red, −19190..20080 for
//     green). Added with signed saturation, d is exact wherever the byte is not clamped anyway;
//     (d >> 7) packed with signed saturation is the byte less 128, clamped, and flipping its top
//     bit adds the 128 back.
//       e(red)   = 204 V + (V >> 1) − 25808,   e(green) = 20080 − 50 U − 104 V
//   - Blue's chroma part spans too much for that, so its whole 256s of U come out first:
//       blue = clip8((2 U − 138) + ((149 × (Y − 128) + 2 U + 1392) >> 7))
//     where the inner sum stays within −17680..20825.
// Every (Y, U, V) gives the formula's bytes (the tests try them all).
#pragma once

#include <cstddef>
#include <cstdint>

#include "openh264/i420.h"

namespace openh264::vector {

void convertEvenColumnsSse2(const I420Planes& planes, uint8_t* out, size_t outStride);
void convertEvenColumnsAvx2(const I420Planes& planes, uint8_t* out, size_t outStride);

inline constexpr int32_t kSse2Block = 16;  // pixels per step
inline constexpr int32_t kAvx2Block = 32;

}  // namespace openh264::vector
