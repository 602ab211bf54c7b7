/*
 * Runs avcUnits over short byte strings joined from named units and compares what is left. Dropped
 * units disappear together with their start codes; the rest keeps its order and bytes, including
 * input that holds no complete unit.
 */
#include "openh264/avc_units.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The type is the low five bits of the byte after the start code: 0x6E gives 14, 0x6F gives 15 and
// 0x74 gives 20. The reserved and unspecified cases use 0x10, 0x00 and 0x18, which are types 16, 0
// and 24.
TEST(AvcUnitsTest, DropsOnlyWhatAnAvcDecoderIgnores) {
  // Units: SPS (7), PPS (8), prefix (14), IDR slice (5), subset SPS (15), slice extension (20).
  const Bytes sps{0, 0, 0, 1, 0x67, 0x42, 0x1E};
  const Bytes pps{0, 0, 1, 0x68, 0xCE};
  const Bytes prefix{0, 0, 0, 1, 0x6E, 0x80, 0x07};
  const Bytes idr{0, 0, 1, 0x65, 0xB8, 0x00, 0x04};
  const Bytes subsetSps{0, 0, 1, 0x6F, 0x53};
  const Bytes extension{0, 0, 0, 1, 0x74, 0xC2};
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  struct Case {
    const char* name;
    Bytes in, out;
  };
  const Case cases[] = {
      {"nothing to drop", join({sps, pps, idr}), join({sps, pps, idr})},
      {"a prefix before the slice", join({sps, pps, prefix, idr}), join({sps, pps, idr})},
      {"first and last", join({subsetSps, pps, idr, extension}), join({pps, idr})},
      {"all of them", join({prefix, subsetSps, extension}), {}},
      {"reserved and unspecified types", join({Bytes{0, 0, 1, 0x10}, idr, Bytes{0, 0, 1, 0x00, 1}, Bytes{0, 0, 1, 0x18}}),
       idr},
      // The zero bytes before 00 00 01 are the next unit's start code, and go with it.
      {"a four-byte start code", join({idr, Bytes{0, 0, 0, 1, 0x6E, 7}, Bytes{0, 0, 0, 0, 1, 0x65, 1}}),
       join({idr, Bytes{0, 0, 0, 0, 1, 0x65, 1}})},
      {"bytes before the first start code stay", join({Bytes{9, 9}, prefix, idr}), join({Bytes{9, 9}, idr})},
      {"no start code", Bytes{0x6E, 1, 2}, Bytes{0x6E, 1, 2}},
      {"a start code without a header", join({idr, Bytes{0, 0, 1}}), join({idr, Bytes{0, 0, 1}})},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    // Scratch starts with old content, so bytes left over from an earlier use would show up in the
    // result.
    Bytes scratch{1, 2, 3};
    const auto units = openh264::avcUnits(c.in, scratch);
    EXPECT_EQ(Bytes(units.begin(), units.end()), c.out) << c.name;
    // When nothing is dropped the result must point into the input itself, so the input has to
    // outlive it.
    if (c.in == c.out) {
      EXPECT_EQ(units.data(), c.in.data()) << c.name << ": kept units are not copied";
    }
  }
}

}  // namespace
