#include "openh264/i420.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using openh264::I420Planes;

struct Planes {
  std::vector<uint8_t> y, u, v;
  I420Planes view;
};

// A picture of width × height with the given strides, filled by the generator.
template <class Fill>
Planes makePlanes(int32_t width, int32_t height, int32_t lumaStride, int32_t chromaStride, Fill fill) {
  Planes p;
  const int32_t chromaRows = (height + 1) / 2;
  p.y.resize(static_cast<size_t>(lumaStride) * height);
  p.u.resize(static_cast<size_t>(chromaStride) * chromaRows);
  p.v.resize(p.u.size());
  fill(p);
  p.view = I420Planes{p.y.data(), p.u.data(), p.v.data(), lumaStride, chromaStride, width, height};
  return p;
}

std::vector<uint8_t> convert(const Planes& p, bool fast) {
  std::vector<uint8_t> out(static_cast<size_t>(p.view.width) * 4 * p.view.height, 0xAB);
  if (fast) {
    openh264::i420ToRGBAFast(p.view, out.data(), static_cast<size_t>(p.view.width) * 4);
  } else {
    openh264::i420ToRGBAReference(p.view, out.data(), static_cast<size_t>(p.view.width) * 4);
  }
  return out;
}

// The fast conversion's bytes beside the formula's: green, blue and alpha equal, red within one
// (the fixed point of libyuv's vector code, i420.h). Names the first pixel that is further off.
::testing::AssertionResult closeToReference(const std::vector<uint8_t>& fast, const std::vector<uint8_t>& reference) {
  if (fast.size() != reference.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (size_t pixel = 0; pixel < fast.size() / 4; ++pixel) {
    const uint8_t* a = &fast[4 * pixel];
    const uint8_t* b = &reference[4 * pixel];
    if (std::abs(int(a[0]) - int(b[0])) > 1 || a[1] != b[1] || a[2] != b[2] || a[3] != b[3]) {
      return ::testing::AssertionFailure() << "pixel " << pixel << ": fast " << int(a[0]) << "," << int(a[1]) << ","
                                           << int(a[2]) << "," << int(a[3]) << " formula " << int(b[0]) << ","
                                           << int(b[1]) << "," << int(b[2]) << "," << int(b[3]);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(I420Test, KnownColoursClampAndOpaqueAlpha) {
  struct Case {
    uint8_t y, u, v;
    uint8_t r, g, b;
  };
  const Case cases[] = {
      {16, 128, 128, 0, 0, 0},        // limited-range black
      {235, 128, 128, 255, 255, 255}, // limited-range white
      {0, 128, 128, 0, 0, 0},         // below black clamps
      {255, 128, 128, 255, 255, 255}, // above white clamps
      {126, 128, 128, 128, 128, 128}, // mid grey: (298 × 110 + 128) >> 8
      {81, 90, 240, 255, 0, 0},       // red; G and B come out negative and clamp to 0
  };
  for (const Case& c : cases) {
    for (bool fast : {false, true}) {
      // 33 wide so that the fast path runs its vector loop and its tail.
      const Planes p = makePlanes(33, 2, 33, 17, [&](Planes& planes) {
        std::memset(planes.y.data(), c.y, planes.y.size());
        std::memset(planes.u.data(), c.u, planes.u.size());
        std::memset(planes.v.data(), c.v, planes.v.size());
      });
      const auto out = convert(p, fast);
      for (size_t pixel = 0; pixel < out.size() / 4; ++pixel) {
        // The fast path's red may be one off (i420.h): 255 may come out as 254.
        ASSERT_LE(std::abs(int(out[4 * pixel + 0]) - int(c.r)), fast ? 1 : 0)
            << "Y=" << int(c.y) << " U=" << int(c.u) << " V=" << int(c.v) << " fast=" << fast;
        ASSERT_EQ(out[4 * pixel + 1], c.g) << "Y=" << int(c.y) << " fast=" << fast;
        ASSERT_EQ(out[4 * pixel + 2], c.b) << "Y=" << int(c.y) << " fast=" << fast;
        ASSERT_EQ(out[4 * pixel + 3], 255);
      }
    }
  }
}

TEST(I420Test, OddSizesShareTheLastChromaSample) {
  // 3 × 3: chroma is 2 × 2; pixel (2, 2) must use chroma sample (1, 1).
  const Planes p = makePlanes(3, 3, 3, 2, [](Planes& planes) {
    std::memset(planes.y.data(), 126, planes.y.size());
    planes.u = {128, 128, 128, 128};
    planes.v = {128, 128, 128, 240};  // only the bottom-right sample is reddish
  });
  for (bool fast : {false, true}) {
    const auto out = convert(p, fast);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        const uint8_t* pixel = &out[(y * 3 + x) * 4];
        const bool reddish = x == 2 && y == 2;
        EXPECT_EQ(pixel[0], reddish ? 255 : 128) << x << "," << y << " fast=" << fast;
        EXPECT_EQ(pixel[3], 255);
      }
    }
  }
}

TEST(I420Test, FastMatchesReferenceForEveryYUAndV) {
  // Y varies along x and U along y, so one 512 × 512 picture holds every (Y, U) pair for one V.
  int redOff = 0;
  for (int v = 0; v < 256; ++v) {
    const Planes p = makePlanes(512, 512, 512, 256, [&](Planes& planes) {
      for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) planes.y[y * 512 + x] = static_cast<uint8_t>(x / 2);
      for (int cy = 0; cy < 256; ++cy)
        for (int cx = 0; cx < 256; ++cx) planes.u[cy * 256 + cx] = static_cast<uint8_t>(cy);
      std::memset(planes.v.data(), v, planes.v.size());
    });
    const auto fast = convert(p, true), reference = convert(p, false);
    ASSERT_TRUE(closeToReference(fast, reference)) << "V=" << v;
    for (size_t at = 0; at < fast.size(); at += 4) redOff += fast[at] != reference[at];
  }
  // Red is off by one for about one (Y, U, V) in nine, never more (0 where the plain formula runs).
  EXPECT_LT(redOff, 512 * 512 * 256 / 8);
}

TEST(I420Test, FastMatchesReferenceOnRandomPicturesWithPaddedStrides) {
  std::mt19937 random(7);
  const int32_t widths[] = {1, 2, 15, 16, 17, 31, 33, 64, 101};
  const int32_t heights[] = {1, 2, 3, 8, 9};
  for (int32_t width : widths) {
    for (int32_t height : heights) {
      const int32_t lumaStride = width + static_cast<int32_t>(random() % 5);
      const int32_t chromaStride = (width + 1) / 2 + static_cast<int32_t>(random() % 3);
      const Planes p = makePlanes(width, height, lumaStride, chromaStride, [&](Planes& planes) {
        for (auto* plane : {&planes.y, &planes.u, &planes.v})
          for (auto& byte : *plane) byte = static_cast<uint8_t>(random());
      });
      ASSERT_TRUE(closeToReference(convert(p, true), convert(p, false))) << width << "x" << height;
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
  const uint8_t* first = image.data();
  ASSERT_TRUE(openh264::i420ToRGBA(p.view, image));
  EXPECT_EQ(image.data(), first);
  EXPECT_EQ(image.width(), 4);
  EXPECT_EQ(image.height(), 2);

  struct Bad {
    const char* name;
    I420Planes planes;
  };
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
