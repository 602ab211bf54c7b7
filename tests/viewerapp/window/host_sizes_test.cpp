// Sizes come from the host, and a host may list files of 9,223,372,036,854,775,807 bytes: every
// place that adds them up for the person (the pane's selection badge, the pill, a batch's line,
// the shelf's statistics, a row's time left) saturates instead of overflowing, which a sanitizer
// build stops at and a normal build shows as a negative total.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "uitext/uitext.h"
#include "viewerapp/workspace/files/pane_look.h"
#include "viewerapp/workspace/files/shelf_stats.h"
#include "viewerapp/workspace/files/transfer_pill.h"
#include "viewerapp/workspace/files/xfer_rows.h"

namespace viewerapp {
namespace {

constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();

xferView row(xferState state, int64_t size, int64_t done, int batch = 7) {
  xferView v;
  v.name = "disk.img";
  v.state = state;
  v.dir = xferDir::Download;
  v.batch = batch;
  v.size = size;
  v.done = done;
  v.rate = 1;  // a byte a second: the longest time left there is
  v.startAt = base::SteadyTime{} + std::chrono::seconds(1);
  return v;
}

TEST(HostSizes, SumsOfTheLargestSizesSaturate) {
  uitext::Set("en");
  const std::vector<wire::DirEntry> listed = {{.Name = "a.iso", .Size = kLargest}, {.Name = "b.iso", .Size = kLargest}};
  EXPECT_EQ(paneBadgeFor(false, listed, {"a.iso", "b.iso"}).text, "2 / 2 · 8589934592.0 GB") << "Select all";

  const std::vector<xferView> rows = {row(xferState::Active, kLargest, kLargest / 2),
                                      row(xferState::Queued, kLargest, 0)};
  const std::vector<xferGroup> groups = groupXfers(rows);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].bytesTotal, kLargest);
  EXPECT_EQ(groups[0].bytesDone, kLargest / 2);

  const pillFill fill = xferPillFill(rows);
  EXPECT_TRUE(fill.determinate);
  EXPECT_GE(fill.ratio, 0.0f);
  EXPECT_LE(fill.ratio, 1.0f);

  const base::SteadyTime now = base::SteadyTime{} + std::chrono::seconds(61);
  const auto stats = shelfStats(rows, kLargest, kLargest, now);
  ASSERT_GE(stats.size(), 3u);
  EXPECT_EQ(stats[1].second, "8589934592.0 GB moved · 8589934592.0 GB left");
  EXPECT_EQ(stats[2].second.rfind("1:00 elapsed · ~", 0), 0u) << stats[2].second;
  EXPECT_EQ(shelfSubtitle(rows, 0, 0).rfind("2 left · 8589934592.0 GB · 2 B/s · ~", 0), 0u);
  EXPECT_NE(xferRowLines(rows[0], now).detail.find(" left"), std::string::npos) << "a time left, however long";
}

}  // namespace
}  // namespace viewerapp
