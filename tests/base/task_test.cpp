// Tasks that cannot start, the coalesced task that never runs twice at once, and coalesced keyed jobs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/task.h"
#include "support/threads_refused.h"

using namespace std::chrono_literals;

namespace {

// A gate the test opens; bodies wait at it.
struct Gate {
  void wait() {
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return open; });
  }
  void openNow() {
    std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  }
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
};

TEST(TaskNotStarted, EveryWayToStartATaskSaysSoAndRunsNothing) {
  std::atomic<int> ran{0};
  base::TaskGroup group;
  base::CoalescedTask coalesced("coalesced");
  {
    testsupport::ThreadsRefused refused;
    auto went = base::go("background", [&] { ++ran; });
    auto spawned = group.spawn("grouped", [&](std::stop_token) { ++ran; });
    auto requested = coalesced.request([&] { ++ran; });
    for (const auto* status : {&went, &spawned, &requested}) {
      ASSERT_FALSE(*status);
      EXPECT_TRUE(status->error().is(base::kTaskNotStarted)) << status->error().text();
    }
    EXPECT_EQ(went.error().text(), R"(task: could not start "background": Resource temporarily unavailable)");
    EXPECT_EQ(base::backgroundTasks(), 0u) << "a task that never started is not waited for";
    EXPECT_FALSE(coalesced.running());
  }
  EXPECT_TRUE(base::waitForBackgroundTasks(5s));
  group.join();
  EXPECT_EQ(ran.load(), 0);

  // Once threads are to be had again, the same calls work.
  ASSERT_TRUE(coalesced.request([&] { ++ran; }));
  ASSERT_TRUE(base::go("background", [&] { ++ran; }));
  EXPECT_TRUE(base::waitForBackgroundTasks(5s));
  EXPECT_EQ(ran.load(), 2);
}

TEST(BackgroundTask, WhatItHoldsIsGoneOnceItCountsAsEnded) {
  // A hold whose release takes a while, as a session's last one does.
  struct SlowRelease {
    explicit SlowRelease(std::atomic<bool>& released) : released(released) {}
    ~SlowRelease() {
      std::this_thread::sleep_for(100ms);
      released = true;
    }
    std::atomic<bool>& released;
  };
  std::atomic<bool> released{false};
  auto held = std::make_shared<SlowRelease>(released);
  ASSERT_TRUE(base::go("holder", [held = std::move(held)] {}));
  ASSERT_TRUE(base::waitForBackgroundTasks(5s));
  EXPECT_TRUE(released.load());
}

TEST(CoalescedTask, RequestsWhileItRunsFoldIntoOneMoreRunWithTheLatestBody) {
  base::CoalescedTask task("coalesced");
  Gate gate;
  std::atomic<int> runs{0};
  std::atomic<int> last{0};
  ASSERT_TRUE(task.request([&] {
    ++runs;
    gate.wait();
  }));
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (runs.load() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(runs.load(), 1) << "the first run began";
  // A thousand requests while the first run waits: no second task starts.
  for (int i = 1; i <= 1000; ++i) {
    ASSERT_TRUE(task.request([&, i] {
      ++runs;
      last = i;
    }));
    ASSERT_LE(base::backgroundTasks(), 1u) << "request " << i;
  }
  EXPECT_TRUE(task.running());
  gate.openNow();
  EXPECT_TRUE(base::waitForBackgroundTasks(5s));
  EXPECT_EQ(runs.load(), 2) << "the first run and one more";
  EXPECT_EQ(last.load(), 1000);
  EXPECT_FALSE(task.running());

  // Idle again: the next request runs at once.
  ASSERT_TRUE(task.request([&] { ++runs; }));
  EXPECT_TRUE(base::waitForBackgroundTasks(5s));
  EXPECT_EQ(runs.load(), 3);
}

TEST(CoalescedJobs, KeyedBodiesWaitOnceEachAndRunInTurnOnOneTask) {
  base::CoalescedJobs jobs("jobs");
  Gate gate;
  std::mutex mutex;
  std::vector<std::string> ran;  // guarded by mutex
  auto record = [&](std::string what) {
    return [&, what] {
      std::lock_guard lock(mutex);
      ran.push_back(what);
    };
  };
  ASSERT_TRUE(jobs.request("first", [&] {
    record("first")();
    gate.wait();
  }));
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (jobs.waiting() != 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  // While the first runs: a thousand requests of two keys, and one of a third.
  for (int i = 1; i <= 1000; ++i) {
    ASSERT_TRUE(jobs.request(i % 2 == 0 ? "even" : "odd", record((i % 2 == 0 ? "even " : "odd ") + std::to_string(i))));
    if (i == 500) {
      ASSERT_TRUE(jobs.request("third", record("third")));
    }
    ASSERT_LE(base::backgroundTasks(), 1u) << "request " << i;
  }
  EXPECT_EQ(jobs.waiting(), 3u) << "one body per key waits";
  EXPECT_FALSE(jobs.waitIdle(10ms)) << "the first still runs";
  gate.openNow();
  ASSERT_TRUE(jobs.waitIdle(5s));
  EXPECT_FALSE(jobs.running());
  std::lock_guard lock(mutex);
  // In the order the keys were first queued, each with its latest body.
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "odd 999", "even 1000", "third"}));
}

TEST(CoalescedJobs, ABodyThatCannotStartIsNotKeptWaiting) {
  base::CoalescedJobs jobs("jobs");
  std::atomic<int> ran{0};
  {
    testsupport::ThreadsRefused refused;
    auto requested = jobs.request("save", [&] { ++ran; });
    ASSERT_FALSE(requested);
    EXPECT_TRUE(requested.error().is(base::kTaskNotStarted));
    EXPECT_EQ(jobs.waiting(), 0u);
  }
  ASSERT_TRUE(jobs.request("save", [&] { ++ran; }));
  ASSERT_TRUE(jobs.waitIdle(5s));
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
