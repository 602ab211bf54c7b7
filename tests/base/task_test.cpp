// Tasks that cannot start: an error value, and nothing runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "base/task.h"
#include "support/threads_refused.h"

using namespace std::chrono_literals;

namespace {

TEST(TaskNotStarted, EveryWayToStartATaskSaysSoAndRunsNothing) {
  std::atomic<int> ran{0};
  base::TaskGroup group;
  {
    testsupport::ThreadsRefused refused;
    auto went = base::go("background", [&] { ++ran; });
    auto spawned = group.spawn("grouped", [&](std::stop_token) { ++ran; });
    for (const auto* status : {&went, &spawned}) {
      ASSERT_FALSE(*status);
      EXPECT_TRUE(status->error().is(base::kTaskNotStarted)) << status->error().text();
    }
    EXPECT_EQ(went.error().text(), R"(task: could not start "background": Resource temporarily unavailable)");
    EXPECT_EQ(base::backgroundTasks(), 0u) << "a task that never started is not waited for";
  }
  EXPECT_TRUE(base::waitForBackgroundTasks(5s));
  group.join();
  EXPECT_EQ(ran.load(), 0);

  // Once threads are to be had again, the same calls work.
  ASSERT_TRUE(base::go("background", [&] { ++ran; }));
  EXPECT_TRUE(base::waitForBackgroundTasks(5s));
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
