/*
 * Implements three clocks whose waits sleep in real time but judge expiry by their own now(). A
 * realDeadline bounds just one OS wait: Clock::waitUntil loops and reads now() again, so waking
 * early costs another round, not a wrong result. ScaledClock derives its readings from fixed
 * starting points, while ManualClock moves by an atomic offset that changes without notifying
 * waiters.
 */
#include "base/clock.h"

#include <algorithm>

namespace base {
namespace {

class SystemClock final : public Clock {
 public:
  SteadyTime now() const override { return std::chrono::steady_clock::now(); }
  WallTime wallNow() const override { return std::chrono::system_clock::now(); }
  RealTime realDeadline(SteadyTime deadline) const override { return deadline; }
};

// How often a wait on a ManualClock looks at the clock again.
constexpr auto kManualClockPoll = std::chrono::milliseconds(2);

}  // namespace

Clock& systemClock() {
  // Never destroyed: threads that outlive static destruction (the process's transfers saver,
  // detached tasks) may still read the time while the process exits.
  static SystemClock* clock = new SystemClock;
  return *clock;
}

bool Clock::sleepFor(Duration d, std::stop_token stop) { return sleepUntil(now() + d, std::move(stop)); }

bool Clock::sleepUntil(SteadyTime deadline, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  // Nothing notifies this local cv, so only the deadline or a stop request ends the wait. The
  // token is copied because the return line still needs it.
  waitUntil(lock, cv, deadline, stop, [] { return false; });
  return !stop.stop_requested();
}

ScaledClock::ScaledClock(double factor)
    : factor_(factor), realStart_(std::chrono::steady_clock::now()), wallStart_(std::chrono::system_clock::now()) {}

SteadyTime ScaledClock::now() const {
  const auto real = std::chrono::steady_clock::now() - realStart_;
  // With factor 10, 2 real seconds after the start read as 20 seconds.
  return realStart_ + std::chrono::duration_cast<Duration>(real * factor_);
}

WallTime ScaledClock::wallNow() const {
  const auto elapsed = now() - realStart_;
  return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed);
}

RealTime ScaledClock::realDeadline(SteadyTime deadline) const {
  const auto virtualSpan = deadline - realStart_;
  // The inverse of now(): with factor 10, a deadline 20 seconds after the start is reached after 2
  // real seconds.
  return realStart_ + std::chrono::duration_cast<Duration>(virtualSpan / factor_);
}

ManualClock::ManualClock() : start_(std::chrono::steady_clock::now()), wallStart_(std::chrono::system_clock::now()) {}

SteadyTime ManualClock::now() const { return start_ + Duration(offset_.load()); }

WallTime ManualClock::wallNow() const {
  return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(Duration(offset_.load()));
}

// The deadline is ignored because real time cannot tell when advance() will be called; the waiter
// wakes after 2 ms and looks again.
RealTime ManualClock::realDeadline(SteadyTime) const { return std::chrono::steady_clock::now() + kManualClockPoll; }

void ManualClock::advance(Duration d) { offset_.fetch_add(d.count()); }

// Replaces the offset, so unlike advance with a positive step it can also move time backwards.
void ManualClock::set(SteadyTime t) { offset_.store((t - start_).count()); }

}  // namespace base
