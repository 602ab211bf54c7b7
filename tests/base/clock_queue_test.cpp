#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/clock.h"
#include "base/queue.h"
#include "base/scheduler.h"
#include "base/task.h"

using namespace std::chrono_literals;

namespace {

TEST(ClockTest, ManualClockWaitsEndOnlyWhenAdvanced) {
  base::ManualClock clock;
  std::atomic<bool> woke{false};
  // The deadline is fixed before the thread starts: one that starts late must not count its
  // ten seconds from after the advance.
  const auto deadline = clock.now() + 10s;
  std::thread sleeper([&] {
    clock.sleepUntil(deadline);
    woke = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(woke.load());
  clock.advance(10s);
  sleeper.join();
  EXPECT_TRUE(woke.load());
}

TEST(ClockTest, ScaledClockRunsFaster) {
  base::ScaledClock clock(1000);
  const auto start = clock.now();
  const auto realStart = std::chrono::steady_clock::now();
  clock.sleepFor(5s);  // 5 ms of real time
  EXPECT_GE(clock.now() - start, 5s);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, 2s);
}

TEST(ClockTest, SleepEndsEarlyOnStop) {
  std::stop_source stop;
  std::thread sleeper([&] { EXPECT_FALSE(base::systemClock().sleepFor(60s, stop.get_token())); });
  std::this_thread::sleep_for(10ms);
  stop.request_stop();
  sleeper.join();
}

TEST(SchedulerTest, OneShotRepeatingAndCancelOnManualClock) {
  base::ManualClock clock;
  base::Scheduler scheduler(clock);
  std::atomic<int> once{0}, every{0}, cancelled{0};
  scheduler.runAfter(5s, [&] { ++once; });
  const auto periodic = scheduler.runEvery(2s, [&] { ++every; });
  const auto dropped = scheduler.runAfter(3s, [&] { ++cancelled; });
  EXPECT_TRUE(scheduler.cancel(dropped));

  auto settle = [] { std::this_thread::sleep_for(30ms); };
  for (int second = 0; second < 7; ++second) {
    clock.advance(1s);
    settle();
  }
  EXPECT_EQ(once.load(), 1);
  EXPECT_EQ(every.load(), 3);  // at 2, 4 and 6 s
  EXPECT_EQ(cancelled.load(), 0);
  EXPECT_TRUE(scheduler.cancel(periodic));
  clock.advance(10s);
  settle();
  EXPECT_EQ(every.load(), 3);
}

// An object let go at exit (by a task still running, or a static made before the scheduler's
// first use) may still cancel its timer on the process's scheduler after the statics have gone.
TEST(SchedulerTest, TheSharedSchedulerTakesCancelsAfterTheProgramsStaticsHaveGone) {
  // A fresh process, whose scheduler is first used by the statement below.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct CancelsLate {
          base::TimerId timer = 0;
          ~CancelsLate() { base::Scheduler::shared().cancel(timer); }
        };
        static CancelsLate late;  // made before the scheduler, so it goes after it
        late.timer = base::Scheduler::shared().runAfter(1h, [] {});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(QueueTest, BoundedPushPopClose) {
  base::BoundedQueue<int> queue(2);
  EXPECT_TRUE(queue.tryPush(1));
  EXPECT_TRUE(queue.tryPush(2));
  EXPECT_FALSE(queue.tryPush(3));  // full
  std::thread producer([&] { EXPECT_TRUE(queue.push(3)); });  // blocks until a pop
  EXPECT_EQ(queue.pop(), 1);
  producer.join();
  queue.close();
  EXPECT_FALSE(queue.tryPush(4));
  EXPECT_EQ(queue.pop(), 2);  // queued items survive close
  EXPECT_EQ(queue.pop(), 3);
  EXPECT_EQ(queue.pop(), std::nullopt);
}

TEST(QueueTest, PopForTimesOutOnTheQueuesClock) {
  base::ManualClock clock;
  base::BoundedQueue<int> queue(1, clock);
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    EXPECT_EQ(queue.popFor(500ms), std::nullopt);
    done = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(done.load()) << "real time does not end the wait";
  // The waiter may only now be taking its deadline from the clock (a busy machine): move the
  // clock on until the wait has seen it pass.
  for (int step = 0; step < 400 && !done.load(); ++step) {
    clock.advance(500ms);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(done.load());
  waiter.join();
}

TEST(QueueTest, SignalCoalesces) {
  base::Signal signal;
  signal.notify();
  signal.notify();
  EXPECT_TRUE(signal.consume());
  EXPECT_FALSE(signal.consume());
}

TEST(TaskGroupTest, StopReachesEveryTaskAndJoinWaits) {
  base::TaskGroup group;
  std::atomic<int> stopped{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(group.spawn("waiter", [&](std::stop_token stop) {
      base::systemClock().sleepFor(60s, stop);
      ++stopped;
    }));
  }
  group.requestStop();
  group.join();
  EXPECT_EQ(stopped.load(), 3);
  EXPECT_EQ(group.running(), 0u);
}

TEST(TaskGroupTest, BackgroundTasksCanBeAwaited) {
  std::atomic<int> ran{0};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(base::go("bg", [&] { ++ran; }));
  EXPECT_TRUE(base::waitForBackgroundTasks(5s));
  EXPECT_EQ(ran.load(), 4);
}

}  // namespace
