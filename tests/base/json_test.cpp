/*
 * Checks that a JSON number reads into an integer only when it is whole and fits the target type.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(JsonTest, IntegerMembersOutsideTheirRangeAreWrongTypes) {
  auto doc = base::parseJson(R"({"big":9223372036854775808,"max":9223372036854775807,"neg":-5,"whole":3.0,"frac":3.5})");
  ASSERT_TRUE(doc);
  int64_t value = 7;
  // 9223372036854775808 is one past the int64_t maximum; the 7 stored beforehand must survive the
  // failed read.
  EXPECT_FALSE(base::readMember(*doc, "big", value));
  EXPECT_EQ(value, 7);
  ASSERT_TRUE(base::readMember(*doc, "max", value));
  EXPECT_EQ(value, std::numeric_limits<int64_t>::max());
  // The key in the document is "neg", so the lookup ignores case.
  ASSERT_TRUE(base::readMember(*doc, "NEG", value));
  EXPECT_EQ(value, -5);
  ASSERT_TRUE(base::readMember(*doc, "whole", value));
  EXPECT_EQ(value, 3);
  EXPECT_FALSE(base::readMember(*doc, "frac", value));
  int narrow = 0;
  EXPECT_FALSE(base::readMember(*doc, "max", narrow));
}

}  // namespace
