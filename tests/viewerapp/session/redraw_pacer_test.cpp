// The session's redraw pacing on a manual clock: at once when the window has been quiet, held
// (and folded) within the interval, the held one made when it is up, and none after the pacer,
// whose end waits for one that is firing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/scheduler.h"
#include "support/eventually.h"
#include "viewerapp/session/redraw_pacer.h"

using namespace std::chrono_literals;

namespace viewerapp {
namespace {

constexpr auto kInterval = 50ms;

// Polls for up to five seconds (real time): the held redraw fires on the scheduler's thread.
bool eventually(const std::function<bool()>& pred) {
  return testsupport::eventually(pred, 5s, 1ms);
}

// Gives the scheduler's thread time to fire something it should not.
void settle() { std::this_thread::sleep_for(30ms); }

class RedrawPacerTest : public ::testing::Test {
 protected:
  base::ManualClock clock_;
  base::Scheduler scheduler_{clock_};
  std::atomic<int> redraws_{0};
};

TEST_F(RedrawPacerTest, HoldsWhatComesWithinTheIntervalAndMakesItOnceWhenItIsUp) {
  RedrawPacer pacer(scheduler_, kInterval, [this] { ++redraws_; });
  pacer.request();
  EXPECT_EQ(redraws_.load(), 1) << "a quiet window redraws at once";
  for (int i = 0; i < 1000; ++i) pacer.request();
  clock_.advance(kInterval - 1ms);
  settle();
  EXPECT_EQ(redraws_.load(), 1) << "held until the interval is up";
  clock_.advance(1ms);
  EXPECT_TRUE(eventually([&] { return redraws_.load() == 2; })) << "the thousand requests make one redraw";
  clock_.advance(10 * kInterval);
  settle();
  EXPECT_EQ(redraws_.load(), 2) << "nothing was left over";
  pacer.request();
  EXPECT_EQ(redraws_.load(), 3) << "quiet for longer than the interval: at once again";
}

TEST_F(RedrawPacerTest, AHeldRedrawDiesWithThePacer) {
  {
    RedrawPacer pacer(scheduler_, kInterval, [this] { ++redraws_; });
    pacer.request();
    pacer.request();  // held
  }
  clock_.advance(2 * kInterval);
  settle();
  EXPECT_EQ(redraws_.load(), 1);
}

TEST_F(RedrawPacerTest, DestroyingThePacerWaitsForAHeldRedrawThatIsFiring) {
  std::atomic<bool> firing{false};
  std::atomic<bool> finished{false};
  auto pacer = std::make_unique<RedrawPacer>(scheduler_, kInterval, [&] {
    if (redraws_++ == 0) return;  // the first, at once, on this thread
    firing = true;
    std::this_thread::sleep_for(100ms);
    finished = true;
  });
  pacer->request();
  pacer->request();  // held
  clock_.advance(kInterval);
  ASSERT_TRUE(eventually([&] { return firing.load(); }));
  pacer.reset();
  EXPECT_TRUE(finished.load()) << "what the redraw uses may go once the pacer has gone";
}

}  // namespace
}  // namespace viewerapp
