// eventually: waits for a condition another thread makes true, looking again every `step`, for
// at most `limit`, so a fault fails the test instead of hanging it.
//
//   ASSERT_TRUE(testsupport::eventually([&] { return host.openStreams() == 0; }, 5s));
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// True as soon as `done` holds; once `limit` has passed, its last answer.
inline bool eventually(const std::function<bool()>& done, std::chrono::steady_clock::duration limit,
                       std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace testsupport
