// The lock between processes on a file beside shared data: one holder at a time (two opens in one
// process exclude each other like two programs do), a bounded wait, the lock gone with its
// object, a waiter that has its turn against a holder taking the lock again and again, and no
// symbolic link followed at its path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "base/file_lock.h"
#include "support/temp_dir.h"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(FileLockTest, OneHolderAtATimeAndTheWaitIsBounded) {
  testsupport::TempDir dir;
  const std::string path = dir.file("data.lock");
  auto first = FileLock::acquire(path, {.wait = 0ms});
  ASSERT_TRUE(first) << first.error().text();
  auto second = FileLock::acquire(path, {.wait = 50ms});
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is(kLockBusy)) << second.error().text();
  { FileLock gone = std::move(*first); }
  EXPECT_TRUE(FileLock::acquire(path, {.wait = 0ms})) << "the lock goes with its object";
}

// A program saving again and again lets the lock go and takes it again at once; one that waits
// must still have its turn within its wait, or it gives up and saves without the lock.
TEST(FileLockTest, AWaiterHasItsTurnAgainstAHolderThatTakesTheLockAgainAtOnce) {
  testsupport::TempDir dir;
  const std::string path = dir.file("data.lock");
  auto first = FileLock::acquire(path, {.wait = 0ms});
  ASSERT_TRUE(first) << first.error().text();
  std::atomic<bool> stop{false};
  std::atomic<int> turns{0};
  std::thread busy([&, held = std::optional<FileLock>(std::move(*first))]() mutable {
    const auto end = std::chrono::steady_clock::now() + 5s;  // bounds the loop should the waiter never come
    while (!stop && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(100ms);  // a slow cycle under the lock: the waiter polls many times meanwhile
      held.reset();
      auto again = FileLock::acquire(path, {.wait = 100ms});
      if (again) held.emplace(std::move(*again));
      ++turns;
    }
  });
  auto waited = FileLock::acquire(path, {.wait = 1s});
  stop = true;
  busy.join();
  EXPECT_TRUE(waited) << "the waiter never had its turn in " << turns.load() << " turns of the holder: "
                      << (waited ? "" : waited.error().text());
}

// A program about to end cuts the waits of its saves short from another task: a wait under way
// ends then, and one asked for afterwards still takes a lock that is free.
TEST(FileLockTest, AnEndSetFromElsewhereCutsAWaitUnderWayAndALaterOneStillTriesOnce) {
  testsupport::TempDir dir;
  const std::string path = dir.file("data.lock");
  auto holder = FileLock::acquire(path, {.wait = 0ms});
  ASSERT_TRUE(holder) << holder.error().text();
  LockWaitsEnd end{kNoLockWaitsEnd};
  std::optional<Result<FileLock>> waited;
  const auto start = std::chrono::steady_clock::now();
  std::thread waiter([&] { waited.emplace(FileLock::acquire(path, {.wait = 20s, .waitsEnd = &end})); });
  std::this_thread::sleep_for(100ms);
  end.store(std::chrono::steady_clock::now() + 50ms);
  waiter.join();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(*waited) << "the holder never let go";
  EXPECT_TRUE(waited->error().is(kLockBusy)) << waited->error().text();
  EXPECT_LT(took, 5s) << "the wait ran " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms of its 20 s";

  { FileLock gone = std::move(*holder); }
  auto later = FileLock::acquire(path, {.wait = 20s, .waitsEnd = &end});
  EXPECT_TRUE(later) << "a wait whose end has passed still takes a free lock: " << later.error().text();
}

TEST(FileLockTest, ASymbolicLinkAtThePathIsNotFollowed) {
  testsupport::TempDir dir;
  const std::string target = dir.file("elsewhere");
  ASSERT_EQ(::symlink(target.c_str(), dir.file("data.lock").c_str()), 0);
  for (bool ownOnly : {false, true}) {
    EXPECT_FALSE(FileLock::acquire(dir.file("data.lock"), {.wait = 0ms, .ownOnly = ownOnly}));
  }
  EXPECT_NE(::access(target.c_str(), F_OK), 0) << "nothing was made where the link points";
}

}  // namespace
}  // namespace base
