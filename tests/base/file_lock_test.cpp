// The lock between processes on a file beside shared data: one holder at a time (two opens in one
// process exclude each other like two programs do), a bounded wait, the lock gone with its
// object, and no symbolic link followed at its path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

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
