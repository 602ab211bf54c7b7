// Socket deadlines: real steady-clock instants, or none.
//
// A deadline is absolute: an operation that starts (or is waiting) after it fails with
// kErrTimeout. A product timer on an injected Clock becomes a deadline through
// deadlineAfter(d, clock), which maps the clock's frame to real time (a ScaledClock shortens
// the real wait accordingly).
#pragma once

#include <chrono>
#include <optional>

#include "base/clock.h"

namespace base::net {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// No deadline: operations may wait for ever (until data, close or error).
inline constexpr std::nullopt_t kNoDeadline = std::nullopt;

// The real instant `d` from now on `clock`; a very long d saturates instead of overflowing.
inline std::chrono::steady_clock::time_point deadlineAfter(Duration d, Clock& clock = systemClock()) {
  constexpr auto kFarFuture = std::chrono::hours(24 * 365 * 100);
  if (d > kFarFuture) d = kFarFuture;
  return clock.realDeadline(clock.now() + d);
}

}  // namespace base::net
