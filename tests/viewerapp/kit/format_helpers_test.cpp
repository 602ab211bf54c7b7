/*
 * Checks the texts humanSize and formatDur give, with rows on both sides of each unit step and at
 * the ends of the integer range.
 */
#include "viewerapp/kit/format_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(FormatHelpersTest, HumanSizeSteps) {
  // KB is cut but MB and GB are rounded to a tenth: 1'153'434 / 1'048'576 is just under 1.1 and
  // prints as 1.1.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "0 B"},
      {1023, "1023 B"},
      {-5, "-5 B"},
      {-5000, "-5000 B"},  // negative counts stay in the byte step
      {1024, "1 KB"},
      {1535, "1 KB"},  // whole KiB, cut not rounded
      {1'048'575, "1023 KB"},
      {1'048'576, "1.0 MB"},
      {1'153'434, "1.1 MB"},
      {1'073'741'823, "1024.0 MB"},  // the tenth rounds up, the step stays MB
      {1'073'741'824, "1.0 GB"},
      {5'368'709'120, "5.0 GB"},
      {1'099'511'627'776, "1024.0 GB"},  // no TB step
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808 B"},
      {std::numeric_limits<int64_t>::max(), "8589934592.0 GB"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(viewerapp::humanSize(bytes), want) << bytes;
}

TEST(FormatHelpersTest, FormatDurRoundsHalvesUpAndShowsHoursFromOneHour) {
  // Rounding comes before the split into fields, so 59.5 s becomes 60 s and carries to 1:00. The
  // largest duration still rounds up to its last second, so adding half a second to the nanosecond
  // count first would overflow.
  const std::vector<std::pair<base::Duration, std::string>> cases = {
      {0s, "0:00"},
      {1500ms, "0:02"},
      {1499ms, "0:01"},
      {59500ms, "1:00"},
      {3599400ms, "59:59"},
      {3599500ms, "1:00:00"},
      {3661s, "1:01:01"},
      {100h, "100:00:00"},
      {-3s, "0:00"},
      {-1ns, "0:00"},
      {base::Duration::max(), "2562047:47:17"},
  };
  for (const auto& [duration, want] : cases) {
    EXPECT_EQ(viewerapp::formatDur(duration), want) << duration.count() << " ns";
  }
}

}  // namespace
