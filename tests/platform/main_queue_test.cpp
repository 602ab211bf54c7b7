/*
 * Tests the handover of calls from other threads to the thread that owns the queue. A caller
 * blocks in runSync until the owner drains the queue, the queue is stopped or the time limit
 * passes, and the result says whether its function ran. The test thread is the owner throughout
 * and has to keep draining, or a waiting caller gets no answer. Functions capture the caller's
 * locals by reference, so one that runs after its caller has left would touch dead variables.
 */
#include "platform/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Drains the queue on this (the owning) thread until `done` holds, for at most 10 s.
template <class Done>
bool drainUntil(platform::MainQueue& queue, Done done) {
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    // The limit turns a lost call into a failed test instead of an endless loop.
    if (std::chrono::steady_clock::now() > limit) return false;
    queue.drain();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(MainQueue, RunsOnTheOwningThread) {
  std::atomic<int> wakes{0};
  platform::MainQueue queue([&] { ++wakes; });
  const auto owner = std::this_thread::get_id();

  bool direct = false;
  EXPECT_TRUE(queue.runSync([&] { direct = std::this_thread::get_id() == owner; }));
  EXPECT_TRUE(direct) << "the owner runs its own call at once";
  // A call made by the owner bypasses the queue, so there is nothing to wake the loop for.
  EXPECT_EQ(wakes.load(), 0);

  std::thread::id ranOn;
  std::atomic<bool> returned{false};
  bool result = false;
  std::thread caller([&] {
    result = queue.runSync([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
  });
  ASSERT_TRUE(drainUntil(queue, [&] { return returned.load(); }));
  // Joining comes before the plain variables are read, as result is written by the caller thread
  // without any lock.
  caller.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(ranOn, owner);
  EXPECT_GE(wakes.load(), 1) << "the loop was woken for the call";
}

TEST(MainQueue, StoppingReleasesCallersWithoutRunning) {
  platform::MainQueue queue(nullptr);
  std::atomic<bool> ran{false}, returned{false};
  bool result = true;
  std::thread caller([&] {
    result = queue.runSync([&] { ran = true; });
    returned = true;
  });
  // Let the call reach the queue (or find it stopped: either way it must not run).
  std::this_thread::sleep_for(20ms);
  queue.stop();
  caller.join();
  EXPECT_FALSE(result);
  queue.drain();
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(queue.runSync([&] { ran = true; })) << "after the stop, not even the owner runs calls";
  EXPECT_FALSE(ran.load());
}

TEST(MainQueue, ACallerThatGaveUpIsNeverRunLater) {
  base::ManualClock clock;
  // The queue measures its 10 s limit on the manual clock, so the timeout is reached without
  // really waiting that long.
  platform::MainQueue queue(nullptr, clock, 10s);
  std::atomic<bool> ran{false}, returned{false};
  bool result = true;
  std::thread caller([&] {
    result = queue.runSync([&] { ran = true; });
    returned = true;
  });
  // Time passes without the owner draining: the caller gives up.
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!returned && std::chrono::steady_clock::now() < limit) {
    // The clock is advanced repeatedly because the caller may start its wait only after an earlier
    // step; a single jump could come before its deadline was set and never expire it.
    clock.advance(11s);
    std::this_thread::sleep_for(1ms);
  }
  caller.join();
  EXPECT_FALSE(result);
  queue.drain();
  EXPECT_FALSE(ran.load()) << "the caller's stack is gone: its function must not run";
}

TEST(MainQueue, AThrowingCallStillReleasesItsCaller) {
  platform::MainQueue queue(nullptr);
  std::atomic<bool> returned{false};
  bool result = false;
  std::thread caller([&] {
    result = queue.runSync([] { throw std::runtime_error("boom"); });
    returned = true;
  });
  bool thrown = false;
  const auto limit = std::chrono::steady_clock::now() + 10s;
  // This loop drains by hand because drain passes the exception on to the owner, which has to
  // catch it and carry on until the caller is released.
  while (!returned && std::chrono::steady_clock::now() < limit) {
    try {
      queue.drain();
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    std::this_thread::sleep_for(1ms);
  }
  caller.join();
  EXPECT_TRUE(thrown) << "the fault surfaces on the owning thread";
  EXPECT_TRUE(result) << "the call ran, if badly";
}

}  // namespace
