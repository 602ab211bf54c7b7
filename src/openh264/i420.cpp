/*
 * Converts I420 pictures to RGBA by choosing a kernel for the processor and the picture's width.
 * The vector kernels cover the even part of each row, and the plain formula finishes an odd last
 * column or does the whole picture. Only i420ToRGBA checks the planes and manages the image; the
 * other conversions rely on their caller for both.
 */
#include "openh264/i420.h"

#include <utility>

#include "openh264/i420_vector.h"

#if defined(__x86_64__) || defined(__i386__)
#define ZVN_I420_X86 1
#endif

namespace openh264 {

namespace {

// The constants combine the offsets of Y (16) and chroma (128) with 128 for rounding. Black, Y =
// 16 and U = V = 128, gives 4768 + 52352 − 56992 = 128 for red, which shifts to 0; Y = 235 gives
// 65390, which shifts to 255.
inline void convertPixel(int32_t y, int32_t u, int32_t v, uint8_t* out) {
  const int32_t c = 298 * y;
  out[0] = clip8((c + 409 * v - 56992) >> 8);
  out[1] = clip8((c - 100 * u - 208 * v + 34784) >> 8);
  out[2] = clip8((c + 516 * u - 70688) >> 8);
  out[3] = 255;
}

// Pixels [from, planes.width) of every row with the plain formula.
void convertColumnsFrom(int32_t from, const I420Planes& planes, uint8_t* out, size_t outStride) {
  for (int32_t y = 0; y < planes.height; ++y) {
    const uint8_t* yRow = planes.y + static_cast<size_t>(y) * planes.lumaStride;
    const uint8_t* uRow = planes.u + static_cast<size_t>(y / 2) * planes.chromaStride;
    const uint8_t* vRow = planes.v + static_cast<size_t>(y / 2) * planes.chromaStride;
    uint8_t* row = out + static_cast<size_t>(y) * outStride;
    for (int32_t x = from; x < planes.width; ++x) {
      convertPixel(yRow[x], uRow[x / 2], vRow[x / 2], row + 4 * static_cast<size_t>(x));
    }
  }
}

#if defined(ZVN_I420_X86)
bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

I420Kernel quickestKernel() {
#if defined(ZVN_I420_X86)
  return hasAvx2() ? I420Kernel::avx2 : I420Kernel::sse2;
#else
  return I420Kernel::formula;
#endif
}

}  // namespace

// The chroma width rounds up because an odd last column still needs a sample: width 5 takes 3.
bool planesFit(const I420Planes& planes) {
  if (planes.width <= 0 || planes.height <= 0) return false;
  if (planes.y == nullptr || planes.u == nullptr || planes.v == nullptr) return false;
  return planes.lumaStride >= planes.width && planes.chromaStride >= (planes.width + 1) / 2;
}

void i420ToRGBAReference(const I420Planes& planes, uint8_t* out, size_t outStride) {
  convertColumnsFrom(0, planes, out, outStride);
}

const char* i420KernelName(I420Kernel kernel) {
  switch (kernel) {
    case I420Kernel::formula: return "formula";
    case I420Kernel::sse2: return "SSE2";
    case I420Kernel::avx2: return "AVX2";
  }
  return "?";
}

std::vector<I420Kernel> i420KernelsHere() {
  std::vector<I420Kernel> kernels{I420Kernel::formula};
#if defined(ZVN_I420_X86)
  kernels.push_back(I420Kernel::sse2);
  if (hasAvx2()) kernels.push_back(I420Kernel::avx2);
#endif
  return kernels;
}

void i420ToRGBAWith(I420Kernel kernel, const I420Planes& planes, uint8_t* out, size_t outStride) {
#if defined(ZVN_I420_X86)
  const int32_t evenWidth = planes.width & ~1;
  // The order of these two tests lets a very narrow picture step down twice. A vector kernel
  // places its last block to end at evenWidth, so a narrower picture would make it start before
  // the row.
  if (kernel == I420Kernel::avx2 && evenWidth < vector::kAvx2Block) kernel = I420Kernel::sse2;
  if (kernel == I420Kernel::sse2 && evenWidth < vector::kSse2Block) kernel = I420Kernel::formula;
  if (kernel == I420Kernel::avx2) vector::convertEvenColumnsAvx2(planes, out, outStride);
  if (kernel == I420Kernel::sse2) vector::convertEvenColumnsSse2(planes, out, outStride);
  if (kernel != I420Kernel::formula) {
    // An odd width's last column has no pixel to pair with.
    convertColumnsFrom(evenWidth, planes, out, outStride);
    return;
  }
#endif
  (void)kernel;
  convertColumnsFrom(0, planes, out, outStride);
}

void i420ToRGBAFast(const I420Planes& planes, uint8_t* out, size_t outStride) {
  i420ToRGBAWith(quickestKernel(), planes, out, outStride);
}

bool i420ToRGBA(const I420Planes& planes, RgbaImage& image) {
  if (!planesFit(planes)) return false;
  if (image.empty() || image.width() != planes.width || image.height() != planes.height) {
    // The new image is built apart and moved in only on success, so a failed allocation leaves the
    // old picture intact.
    auto made = RgbaImage::make(planes.width, planes.height);
    if (!made) return false;
    image = std::move(*made);
  }
  i420ToRGBAFast(planes, image.data(), image.stride());
  return true;
}

}  // namespace openh264
