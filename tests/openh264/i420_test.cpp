/*
 * Checks the I420 to RGBA conversion by holding each kernel this processor can run against the
 * plain formula, byte for byte. Pictures are built by makePlanes, converted through convert or
 * straight into a buffer, and compared pixel by pixel. Fixed colours pin the formula itself, so
 * agreement between kernels is not the only evidence. Odd sizes, padded strides and a sweep over
 * all Y, U and V values cover the edges, and the last test covers the image wrapper and its
 * refusal of planes that do not fit.
 */
#include "openh264/i420.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using openh264::I420Planes;

// Owns the samples that view points into. Moving a Planes keeps the vectors' buffers, so the
// pointers stay good; a copy's view would still point into the original's vectors.
struct Planes {
  std::vector<uint8_t> y, u, v;
  I420Planes view;
};

// A picture of width × height with the given strides, filled by the generator.
template <class Fill>
Planes makePlanes(int32_t width, int32_t height, int32_t lumaStride, int32_t chromaStride, Fill fill) {
  Planes p;
  // Chroma is halved rounding up, so an odd last row still has samples: height 3 needs 2 chroma
  // rows.
  const int32_t chromaRows = (height + 1) / 2;
  p.y.resize(static_cast<size_t>(lumaStride) * height);
  p.u.resize(static_cast<size_t>(chromaStride) * chromaRows);
  p.v.resize(p.u.size());
  fill(p);
  // The pointers are taken after fill has run, so they match the vectors as fill left them.
  p.view = I420Planes{p.y.data(), p.u.data(), p.v.data(), lumaStride, chromaStride, width, height};
  return p;
}

using openh264::I420Kernel;

std::vector<uint8_t> convert(const Planes& p, I420Kernel kernel) {
  // The output starts as 0xAB so that a pixel the kernel skips shows up: its alpha would stay 171
  // instead of the 255 an opaque pixel has.
  std::vector<uint8_t> out(static_cast<size_t>(p.view.width) * 4 * p.view.height, 0xAB);
  openh264::i420ToRGBAWith(kernel, p.view, out.data(), static_cast<size_t>(p.view.width) * 4);
  return out;
}

// Every kernel the processor here runs, the plain formula among them.
const std::vector<I420Kernel>& kernels() {
  // The list is built once and shared by all tests. Its order matters to them: the formula comes
  // first and, on x86, the last entry is expected to give what i420ToRGBAFast gives.
  static const std::vector<I420Kernel> here = openh264::i420KernelsHere();
  return here;
}

// The kernel's bytes beside the formula's; names the first pixel that differs.
::testing::AssertionResult sameAsFormula(const std::vector<uint8_t>& got, const std::vector<uint8_t>& formula) {
  if (got.size() != formula.size()) return ::testing::AssertionFailure() << "sizes differ";
  // The index counts pixels in row order without padding, so in a picture 33 wide a report of
  // pixel 40 means row 1, column 7.
  for (size_t pixel = 0; pixel < got.size() / 4; ++pixel) {
    const uint8_t* a = &got[4 * pixel];
    const uint8_t* b = &formula[4 * pixel];
    if (std::memcmp(a, b, 4) != 0) {
      return ::testing::AssertionFailure() << "pixel " << pixel << ": " << int(a[0]) << "," << int(a[1]) << ","
                                           << int(a[2]) << "," << int(a[3]) << " formula " << int(b[0]) << ","
                                           << int(b[1]) << "," << int(b[2]) << "," << int(b[3]);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(I420Test, ThisProcessorRunsTheVectorKernels) {
  // On x86 the SSE2 kernel always runs, and the quickest one is what the decoder uses.
#if defined(__x86_64__) || defined(__i386__)
  ASSERT_GE(kernels().size(), 2u);
  EXPECT_EQ(kernels()[1], I420Kernel::sse2);
  const Planes p = makePlanes(64, 4, 64, 32, [](Planes& planes) {
    // Different multipliers, wrapping at 256, give the three planes different contents, so a
    // kernel that mixes up planes would not match.
    for (size_t i = 0; i < planes.y.size(); ++i) planes.y[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < planes.u.size(); ++i) planes.u[i] = static_cast<uint8_t>(i * 13);
    for (size_t i = 0; i < planes.v.size(); ++i) planes.v[i] = static_cast<uint8_t>(i * 29);
  });
  std::vector<uint8_t> fast(64 * 4 * 4);
  openh264::i420ToRGBAFast(p.view, fast.data(), 64 * 4);
  EXPECT_EQ(fast, convert(p, kernels().back()));
#endif
  EXPECT_EQ(kernels().front(), I420Kernel::formula);
}

TEST(I420Test, KnownColoursClampAndOpaqueAlpha) {
  struct Case {
    uint8_t y, u, v;
    uint8_t r, g, b;
  };
  // Worked through for grey, where all three channels are equal: Y 235 gives (298 × 219 + 128) >>
  // 8 = 255 without clamping, while Y 255 gives (298 × 239 + 128) >> 8 = 278 and has to be
  // clamped. Y 0 goes negative and clamps to 0.
  const Case cases[] = {
      {16, 128, 128, 0, 0, 0},        // limited-range black
      {235, 128, 128, 255, 255, 255}, // limited-range white
      {0, 128, 128, 0, 0, 0},         // below black clamps
      {255, 128, 128, 255, 255, 255}, // above white clamps
      {126, 128, 128, 128, 128, 128}, // mid grey: (298 × 110 + 128) >> 8
      {81, 90, 240, 255, 0, 0},       // red; G and B come out negative and clamp to 0
      {0, 255, 0, 0, 36, 237},        // blue's largest chroma part on the darkest Y: not clamped
      {255, 0, 255, 255, 225, 20},    // red clamps; blue's smallest chroma part on the brightest Y
  };
  for (const Case& c : cases) {
    for (I420Kernel kernel : kernels()) {
      // 33 wide so that every kernel runs its steps, its last overlapping step and the odd column.
      const Planes p = makePlanes(33, 2, 33, 17, [&](Planes& planes) {
        std::memset(planes.y.data(), c.y, planes.y.size());
        std::memset(planes.u.data(), c.u, planes.u.size());
        std::memset(planes.v.data(), c.v, planes.v.size());
      });
      const auto out = convert(p, kernel);
      // The picture is one flat colour, so every pixel must match, whichever part of the kernel
      // wrote it.
      for (size_t pixel = 0; pixel < out.size() / 4; ++pixel) {
        const uint8_t expected[4] = {c.r, c.g, c.b, 255};
        ASSERT_EQ(std::memcmp(&out[4 * pixel], expected, 4), 0)
            << "Y=" << int(c.y) << " U=" << int(c.u) << " V=" << int(c.v) << " " << openh264::i420KernelName(kernel)
            << " pixel " << pixel << ": " << int(out[4 * pixel]) << "," << int(out[4 * pixel + 1]) << ","
            << int(out[4 * pixel + 2]) << "," << int(out[4 * pixel + 3]);
      }
    }
  }
}

TEST(I420Test, OddSizesShareTheLastChromaSample) {
  // Pixel (W − 1, H − 1) must use chroma sample ((W − 1) / 2, (H − 1) / 2): only that sample is
  // reddish. Widths below and past each kernel's step.
  for (int32_t side : {3, 17, 35}) {
    const int32_t chromaSide = (side + 1) / 2;
    const Planes p = makePlanes(side, side, side, chromaSide, [&](Planes& planes) {
      std::memset(planes.y.data(), 126, planes.y.size());
      std::memset(planes.u.data(), 128, planes.u.size());
      std::memset(planes.v.data(), 128, planes.v.size());
      // With side 3 the chroma planes are 2 × 2 and the last sample would cover columns and rows 2
      // and 3. Column 3 and row 3 do not exist, so exactly one pixel, (2, 2), may change.
      planes.v.back() = 240;
    });
    for (I420Kernel kernel : kernels()) {
      const auto out = convert(p, kernel);
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
          const uint8_t* pixel = &out[(y * side + x) * 4];
          const bool reddish = x == side - 1 && y == side - 1;
          ASSERT_EQ(pixel[0], reddish ? 255 : 128) << side << ": " << x << "," << y << " " << openh264::i420KernelName(kernel);
          ASSERT_EQ(pixel[3], 255);
        }
      }
    }
  }
}

TEST(I420Test, EveryKernelIsTheFormulaForEveryYUAndV) {
  // Y varies along x and U along y, so one 512 × 512 picture holds every (Y, U) pair for one V.
  Planes p = makePlanes(512, 512, 512, 256, [&](Planes& planes) {
    // Each Y value fills two columns and each U value two rows, matching the 2 × 2 pixels that
    // share a chroma sample. Pixel (301, 45), for example, has Y 150 and U 22.
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) planes.y[y * 512 + x] = static_cast<uint8_t>(x / 2);
    for (int cy = 0; cy < 256; ++cy)
      for (int cx = 0; cx < 256; ++cx) planes.u[cy * 256 + cx] = static_cast<uint8_t>(cy);
  });
  std::vector<uint8_t> formula(512 * 512 * 4), got(formula.size());
  // One picture holds 65536 (Y, U) pairs, so the 256 rounds cover all 16777216 combinations. Only
  // the V plane is rewritten between rounds.
  for (int v = 0; v < 256; ++v) {
    std::memset(p.v.data(), v, p.v.size());
    openh264::i420ToRGBAReference(p.view, formula.data(), 512 * 4);
    for (I420Kernel kernel : kernels()) {
      // The buffer is shared by all kernels, so it is wiped before each one; otherwise correct
      // pixels left by the previous kernel could hide ones this kernel never wrote.
      std::memset(got.data(), 0xAB, got.size());
      openh264::i420ToRGBAWith(kernel, p.view, got.data(), 512 * 4);
      ASSERT_TRUE(sameAsFormula(got, formula)) << "V=" << v << " " << openh264::i420KernelName(kernel);
    }
  }
}

TEST(I420Test, EveryKernelIsTheFormulaOnRandomPicturesWithPaddedStrides) {
  // The fixed seed repeats the same strides and samples on each run, so a failure can be
  // reproduced.
  std::mt19937 random(7);
  // The widths sit just below, on and just above 16, 32 and 64, where block-wise code changes over
  // to its remainder handling, and include pictures of one or two columns.
  const int32_t widths[] = {1, 2, 15, 16, 17, 31, 32, 33, 34, 63, 64, 65, 101, 1366};
  const int32_t heights[] = {1, 2, 3, 8, 9};
  for (int32_t width : widths) {
    for (int32_t height : heights) {
      // Luma rows get 0 to 4 bytes of padding and chroma rows 0 to 2, so width 17 has a luma
      // stride of 17 to 21 and a chroma stride of 9 to 11.
      const int32_t lumaStride = width + static_cast<int32_t>(random() % 5);
      const int32_t chromaStride = (width + 1) / 2 + static_cast<int32_t>(random() % 3);
      const Planes p = makePlanes(width, height, lumaStride, chromaStride, [&](Planes& planes) {
        // The padding is filled with random bytes as well, so a kernel that reads past the row's
        // end and uses the value would differ from the formula.
        for (auto* plane : {&planes.y, &planes.u, &planes.v})
          for (auto& byte : *plane) byte = static_cast<uint8_t>(random());
      });
      const auto formula = convert(p, I420Kernel::formula);
      for (I420Kernel kernel : kernels()) {
        ASSERT_TRUE(sameAsFormula(convert(p, kernel), formula))
            << width << "x" << height << " " << openh264::i420KernelName(kernel);
      }
    }
  }
}

TEST(I420Test, ImageIsReusedForTheSameSizeAndPlanesMustFit) {
  const Planes p = makePlanes(4, 2, 4, 2, [](Planes& planes) {
    std::memset(planes.y.data(), 16, planes.y.size());
    std::memset(planes.u.data(), 128, planes.u.size());
    std::memset(planes.v.data(), 128, planes.v.size());
  });
  openh264::RgbaImage image;
  ASSERT_TRUE(openh264::i420ToRGBA(p.view, image));
  // The address is remembered to show that a second conversion of the same size writes into the
  // same storage instead of allocating again.
  const uint8_t* first = image.data();
  ASSERT_TRUE(openh264::i420ToRGBA(p.view, image));
  EXPECT_EQ(image.data(), first);
  EXPECT_EQ(image.width(), 4);
  EXPECT_EQ(image.height(), 2);

  struct Bad {
    const char* name;
    I420Planes planes;
  };
  // The numbers are luma stride, chroma stride, width and height. Each entry breaks one rule for a
  // 4 × 2 picture, which needs a luma stride of at least 4 and a chroma stride of at least 2.
  const Bad bad[] = {
      {"zero width", {p.view.y, p.view.u, p.view.v, 4, 2, 0, 2}},
      {"no U plane", {p.view.y, nullptr, p.view.v, 4, 2, 4, 2}},
      {"luma stride short", {p.view.y, p.view.u, p.view.v, 3, 2, 4, 2}},
      {"chroma stride short", {p.view.y, p.view.u, p.view.v, 4, 1, 4, 2}},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(openh264::planesFit(b.planes)) << b.name;
    EXPECT_FALSE(openh264::i420ToRGBA(b.planes, image)) << b.name;
  }
  EXPECT_EQ(image.data(), first);  // untouched
}

}  // namespace
