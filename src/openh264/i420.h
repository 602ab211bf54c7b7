// I420 (planar YUV 4:2:0, BT.601 limited range) to RGBA, in integer arithmetic:
//
//   C = 298 × Y
//   R = clip8((C + 409 × V − 56992) >> 8)
//   G = clip8((C − 100 × U − 208 × V + 34784) >> 8)
//   B = clip8((C + 516 × U − 70688) >> 8),   A = 255
//
// with >> an arithmetic shift and clip8 a clamp to 0..255. Each chroma sample serves a 2 × 2
// block; with an odd width or height the last column or row shares its neighbour's sample.
// Every kernel writes exactly the formula's bytes. i420ToRGBAReference is the plain formula;
// i420ToRGBAFast runs the quickest kernel this processor has (AVX2, else SSE2, in 16-bit lanes:
// i420_vector.h), and the plain formula elsewhere than x86. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "openh264/rgba_image.h"

namespace openh264 {

// One decoded picture as the native decoder hands it out. The Y plane holds height rows of
// lumaStride bytes; U and V hold (height + 1) / 2 rows of chromaStride bytes.
struct I420Planes {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int32_t lumaStride = 0;
  int32_t chromaStride = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Whether the planes can be converted without reading outside them: positive sizes, all three
// planes present, lumaStride ≥ width and chromaStride ≥ (width + 1) / 2.
bool planesFit(const I420Planes& planes);

// Both write width × height pixels into out, whose rows are outStride bytes apart. The planes
// must satisfy planesFit.
void i420ToRGBAReference(const I420Planes& planes, uint8_t* out, size_t outStride);
void i420ToRGBAFast(const I420Planes& planes, uint8_t* out, size_t outStride);

// The kernels, for tests and benchmarks that hold each to the formula and time it.
enum class I420Kernel { formula, sse2, avx2 };
const char* i420KernelName(I420Kernel kernel);
// The kernels this processor runs, the one i420ToRGBAFast takes last.
std::vector<I420Kernel> i420KernelsHere();
// The conversion with one of i420KernelsHere's kernels. Pictures narrower than a kernel's step
// take the next smaller kernel, so every picture converts.
void i420ToRGBAWith(I420Kernel kernel, const I420Planes& planes, uint8_t* out, size_t outStride);

// Converts into image, which is made anew (all bytes 0 first) only when it is empty or of
// another size. False when the planes do not fit or memory runs out; image is then untouched.
bool i420ToRGBA(const I420Planes& planes, RgbaImage& image);

// clamps a signed integer to 0..255.
inline uint8_t clip8(int32_t value) {
  if (value < 0) return 0;
  if (value > 255) return 255;
  return static_cast<uint8_t>(value);
}

}  // namespace openh264
