/*
 * Checks the curve's built-in points and the decoder behind them: good constants unpack to the
 * right coordinates, bad ones give a fixed error text or, in the variant that requires a point,
 * end the process.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "e2e/curve.h"

namespace {

TEST(CurveConstantsTest, BlindingPointsLoadFromTheirCompressedForm) {
  auto m = e2e::curve::encode(e2e::curve::pointM());
  auto n = e2e::curve::encode(e2e::curve::pointN());
  ASSERT_TRUE(m && n);
  // Compressed form 0x02/0x03 + X: the uncompressed X must match and Y's parity the prefix.
  const auto mX = base::hexEncode(std::string_view(reinterpret_cast<const char*>(m->data()) + 1, 32));
  EXPECT_EQ(mX, e2e::curve::kPointMHex.substr(2));
  // The encoding is 1 + 32 + 32 bytes, so index 64 holds the lowest bits of Y.
  EXPECT_EQ((*m)[64] & 1, 0);  // prefix 02: even Y
  EXPECT_EQ((*n)[64] & 1, 1);  // prefix 03: odd Y
}

TEST(CurveConstantsTest, BadConstantsHaveTheirTexts) {
  struct Case {
    const char* hex;
    const char* want;
  };
  // The third entry has 65 digits, an odd count, and fails as hex. The last has 62: good hex, but
  // only 31 bytes, so it fails as a point.
  const Case cases[] = {
      {"", "e2e: bad constant point hex"},
      {"02zz", "e2e: bad constant point hex"},
      {"02886e2f97ace46e55ba9dd7242579f2993b64e16ef3dcab95afd497333d8fa12", "e2e: bad constant point hex"},
      // X = 1 is not the X of any P-256 point.
      {"020000000000000000000000000000000000000000000000000000000000000001", "e2e: constant point not on curve"},
      {"02886e2f97ace46e55ba9dd7242579f2993b64e16ef3dcab95afd497333d8f", "e2e: constant point not on curve"},
  };
  for (const auto& c : cases) {
    auto point = e2e::curve::decodeConstantPoint(c.hex);
    ASSERT_FALSE(point) << c.hex;
    EXPECT_EQ(point.error().text(), c.want) << c.hex;
  }
}

TEST(CurveConstantsDeathTest, ABadBuiltInConstantStopsTheProgramWithItsText) {
  // This style runs the test program anew for the child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(e2e::curve::requireConstantPoint("not hex"), "e2e: bad constant point hex");
  EXPECT_DEATH(e2e::curve::requireConstantPoint("020000000000000000000000000000000000000000000000000000000000000001"),
               "e2e: constant point not on curve");
}

}  // namespace
