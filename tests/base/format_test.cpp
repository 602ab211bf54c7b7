/*
 * Compares the output of a printf-like formatter with the exact text wanted, following Go's verbs
 * and its way of writing durations. The rows call the formatter while the table is built, and one
 * loop compares them afterwards.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace {

TEST(FormatTest, VerbsAsTheProductTextsUseThem) {
  struct Case {
    std::string got, want;
  };
  const std::vector<uint8_t> head{0xde, 0xad, 0x01};
  // A width includes the sign, so -42 under %05d is "-0042". The double nearest to 2.45 lies
  // slightly above it, hence 2.5 at one decimal.
  const std::vector<Case> cases = {
      {base::format("viewer start v%s %s embedded-host=%v", "3.0.35", "linux", false), "viewer start v3.0.35 linux embedded-host=false"},
      {base::format("%d of %d", 3, -12), "3 of -12"},
      {base::format("0x%X", 11), "0xB"},
      {base::format("%#x", 255), "0xff"},
      {base::format("msglen=%d head=%x", 3, head), "msglen=3 head=dead01"},
      {base::format("%q", "a\"b\n\x01"), "\"a\\\"b\\n\\x01\""},
      {base::format("%q", std::string("\xff")), "\"\\xff\""},
      {base::format("%q", "caf\xc3\xa9"), "\"caf\xc3\xa9\""},
      {base::format("got %q", 'x'), "got 'x'"},
      {base::format("%q", '\n'), "'\\n'"},
      {base::format("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042"},
      {base::format("%.1f %.2f %f", 2.45, 1.0, 0.5), "2.5 1.00 0.500000"},
      {base::format("%v %v %v %v", 1.5, 1000000.0, 0.0001, 0.00001), "1.5 1e+06 0.0001 1e-05"},
      {base::format("%v", 1.15), "1.15"},
      {base::format("%s %v", 30s, 2500ms), "30s 2.5s"},
      {base::format("100%%"), "100%"},
      {base::format("%d"), "%!d(MISSING)"},
      {base::format("%c", 65), "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// From a minute up, smaller units are written even when zero: 120s is "2m0s" and 90min "1h30m0s".
// Below a second the unit shrinks instead, so 1500us is "1.5ms".
TEST(FormatTest, DurationsReadLikeGo) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* want;
  };
  const Case cases[] = {
      {0ns, "0s"},         {1ns, "1ns"},      {1500ns, "1.5\xC2\xB5s"}, {500ms, "500ms"},
      {1500us, "1.5ms"},   {2400ms, "2.4s"},  {30s, "30s"},            {120s, "2m0s"},
      {3661s, "1h1m1s"},   {-2s, "-2s"},      {90min, "1h30m0s"},      {100ms, "100ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::formatDuration(c.d), c.want) << c.d.count();
}

// Percent signs in an argument are copied as they are; just the first parameter is scanned for
// verbs.
TEST(FormatTest, PeerTextIsNeverAFormat) {
  const std::string hostile = "%s%n%d";
  EXPECT_EQ(base::format("name %s", hostile), "name %s%n%d");
}

}  // namespace
