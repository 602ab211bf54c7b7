#include "support/eventually.h"
#include "viewerapp/screen/video_accounting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "viewerapp/screen/link_probe.h"

namespace {

using namespace std::chrono_literals;
using viewerapp::linkRate;

const std::vector<uint8_t> kFrame{3, 0, 1, 2, 3, 4, 5, 6, 7, 8};  // 10 bytes
const std::vector<uint8_t> kSize{1, 0, 16, 0, 16};

// Polls until pred holds, for at most 5 s of real time (the scheduler's thread runs a planned
// redraw shortly after the manual clock passes its time).
bool eventually(const std::function<bool()>& pred) {
  return testsupport::eventually(pred, 5s, 1ms);
}

struct Recorder {
  base::ManualClock clock;
  base::Scheduler scheduler{clock};
  std::atomic<int> redraws{0};
  std::vector<linkRate> reports;
  viewerapp::videoAccounting accounting{clock, scheduler, [this] { ++redraws; },
                                        [this](linkRate r) { reports.push_back(r); }};
};

// A host sends a change as a burst of tiles and then nothing: the payloads after the burst's
// first are drawn by one redraw when the 15 ms are over, with no payload after them to ask.
TEST(VideoAccountingTest, AtMostOneRedrawPer15msTheLastPayloadsIncludedAndOnlyWhileVisible) {
  Recorder r;
  r.accounting.onPayload(kFrame);
  EXPECT_EQ(r.redraws.load(), 0) << "hidden: no redraw";

  EXPECT_TRUE(r.accounting.setScreenVisible(true));
  EXPECT_FALSE(r.accounting.setScreenVisible(true)) << "no change: the host is not told again";
  r.accounting.onPayload(kFrame);
  EXPECT_EQ(r.redraws.load(), 1) << "the first payload asks at once";
  for (int ms = 1; ms <= 14; ++ms) {
    r.clock.advance(1ms);
    r.accounting.onPayload(ms % 2 == 0 ? kFrame : kSize);  // every kind of payload counts
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(r.redraws.load(), 1) << "nothing more before 15 ms";
  r.clock.advance(1ms);
  EXPECT_TRUE(eventually([&] { return r.redraws == 2; })) << "the burst's last payloads were never drawn";
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(r.redraws.load(), 2) << "one planned redraw for the whole burst";

  // The planned redraw at 15 ms counts as a request.
  r.clock.advance(15ms);
  r.accounting.onPayload(kFrame);
  EXPECT_EQ(r.redraws.load(), 3) << "15 ms after the planned redraw a payload asks at once";
  r.clock.advance(14ms);
  r.accounting.onPayload(kFrame);
  EXPECT_EQ(r.redraws.load(), 3) << "14 ms is not enough";
  r.clock.advance(1ms);
  EXPECT_TRUE(eventually([&] { return r.redraws == 4; }));

  EXPECT_TRUE(r.accounting.setScreenVisible(false));
  r.clock.advance(1s);
  r.accounting.onPayload(kFrame);
  r.clock.advance(1ms);
  r.accounting.onPayload(kFrame);
  r.clock.advance(1s);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(r.redraws.load(), 4) << "hidden: no redraw, at once or planned";
}

// The planned redraw calls back into its owner: it never runs once the accounting is gone (or
// stopped), and one planned while the picture was shown does not redraw a hidden one.
TEST(VideoAccountingTest, APlannedRedrawGoesWithTheAccounting) {
  base::ManualClock clock;
  base::Scheduler scheduler(clock);
  std::atomic<int> redraws{0};
  auto accounting = std::make_unique<viewerapp::videoAccounting>(clock, scheduler, [&] { ++redraws; }, nullptr);
  accounting->setScreenVisible(true);
  accounting->onPayload(kFrame);
  clock.advance(1ms);
  accounting->onPayload(kFrame);  // plans a redraw at 15 ms
  accounting.reset();
  clock.advance(1s);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(redraws.load(), 1);

  viewerapp::videoAccounting hidden(clock, scheduler, [&] { ++redraws; }, nullptr);
  hidden.setScreenVisible(true);
  hidden.onPayload(kFrame);
  clock.advance(1ms);
  hidden.onPayload(kFrame);
  hidden.setScreenVisible(false);
  clock.advance(1s);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(redraws.load(), 2) << "only the first payload's";
}

TEST(VideoAccountingTest, PictureDataEndsTheWait) {
  Recorder r;
  EXPECT_TRUE(r.accounting.onPayload(kFrame));
  EXPECT_TRUE(r.accounting.onPayload(std::vector<uint8_t>(9, 0)));
  EXPECT_FALSE(r.accounting.onPayload(kSize));
  EXPECT_FALSE(r.accounting.onPayload({}));
}

TEST(VideoAccountingTest, OneLinkReportAfterFivePlusOneSeconds) {
  Recorder r;
  // 100 payloads a second (every 10 ms) for 7 s.
  for (int step = 0; step <= 700; ++step) {
    r.accounting.onPayload(kFrame);
    r.clock.advance(10ms);
    if (step == 590) {
      EXPECT_TRUE(r.reports.empty()) << "not before 5 s + 1 s";
    }
  }
  ASSERT_EQ(r.reports.size(), 1u) << "exactly one result";
  // The window opened at 5.00 s (not counted) and closed at the first payload more than
  // 999,999,999 ns later, 6.00 s: 100 payloads of 10 bytes in 1.00 s.
  EXPECT_EQ(r.reports[0].kbps, 8);   // 1000 bytes × 8 / 1000 / 1 s
  EXPECT_EQ(r.reports[0].fps, 100);  // 100 / 1 + 0.5, cut

  r.accounting.resetLinkProbe();  // a per-target reset measures again
  for (int step = 0; step <= 620; ++step) {
    r.accounting.onPayload(kFrame);
    r.clock.advance(10ms);
  }
  EXPECT_EQ(r.reports.size(), 2u);
}

TEST(LinkProbeTest, TheWindowOpensAfterFiveSecondsAndClosesAfterOneSecond) {
  viewerapp::linkProbe probe;
  const base::SteadyTime t0{};
  struct Step {
    std::chrono::nanoseconds at;
    size_t size;
    int64_t kbps;
    int64_t fps;
  };
  const Step steps[] = {
      {0ns, 1000, 0, 0},                     // first payload: the clock starts
      {4'999'999'999ns, 1000, 0, 0},         // still inside the first 5 s
      {5s, 99'999, 0, 0},                    // opens the window, not counted
      {5s + 500ms, 1000, 0, 0},
      {5'999'999'999ns, 1000, 0, 0},         // 999,999,999 ns into the window: not yet
      {6s, 500, 20, 3},                      // exactly 1 s is more: 2500 bytes, 3 / 1 + 0.5 → 3
      {6s + 250ms, 500, 0, 0},               // one result only
      {7s, 1000, 0, 0},
  };
  for (const Step& step : steps) {
    const linkRate rate = probe.note(step.size, t0 + step.at);
    EXPECT_EQ(rate.kbps, step.kbps) << step.at.count();
    EXPECT_EQ(rate.fps, step.fps) << step.at.count();
  }
}

TEST(LinkProbeTest, GivesExactlyOneResultUntilCleared) {
  const base::SteadyTime t0{};
  viewerapp::linkProbe probe;
  int results = 0;
  for (int i = 0; i <= 200; ++i) {  // one payload every 50 ms for 10 s
    if (probe.note(4000, t0 + i * 50ms).kbps > 0) ++results;
  }
  EXPECT_EQ(results, 1);

  probe.clear();
  EXPECT_EQ(probe.note(4000, t0 + 100s).kbps, 0);
  EXPECT_EQ(probe.note(4000, t0 + 105s).kbps, 0);
  const linkRate again = probe.note(4000, t0 + 106500ms);
  EXPECT_EQ(again.kbps, 21);  // 4000 bytes over 1.5 s
  EXPECT_EQ(again.fps, 1);    // 1 / 1.5 + 0.5 = 1.17
}

}  // namespace
