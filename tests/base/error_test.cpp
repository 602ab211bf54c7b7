/*
 * Checks that an error keeps its identity while wrapping lengthens its text, and that ZVN_TRY
 * hands a failure up unchanged. half and quarter form a small chain in which either step can fail.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "base/result.h"

namespace {

const base::Error kOffline{"host went offline"};

TEST(ErrorTest, SentinelIsFoundThroughWrapsButNotByText) {
  base::Error wrapped = base::errorf("relay: lookup %s: %w", "123", kOffline);
  EXPECT_EQ(wrapped.text(), "relay: lookup 123: host went offline");
  EXPECT_TRUE(wrapped.is(kOffline));
  base::Error twice = base::Error::wrap("connect", wrapped);
  EXPECT_EQ(twice.text(), "connect: relay: lookup 123: host went offline");
  EXPECT_TRUE(twice.is(kOffline));
  EXPECT_TRUE(twice.is(wrapped));
  // Same text, other identity: not the sentinel.
  EXPECT_FALSE(base::Error("host went offline").is(kOffline));
  // %v formats the text without keeping the cause.
  EXPECT_FALSE(base::errorf("x: %v", kOffline).is(kOffline));
}

base::Result<int> half(int n) {
  if (n % 2 != 0) return base::fail(base::errorf("half: %d is odd", n));
  return n / 2;
}

base::Result<int> quarter(int n) {
  ZVN_TRY(int h, half(n));
  // For 6 the first step gives 3, so this one fails and its error leaves quarter with no text
  // added; 8 goes to 4 and then 2.
  ZVN_TRY(int q, half(h));
  return q;
}

TEST(ErrorTest, TryPropagatesTheFirstError) {
  EXPECT_EQ(*quarter(8), 2);
  auto odd = quarter(6);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().text(), "half: 3 is odd");
}

}  // namespace
