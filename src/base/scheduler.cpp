#include "base/scheduler.h"

#include <algorithm>
#include <cstdlib>

#include "base/task.h"

namespace base {

Scheduler::Scheduler(Clock& clock) : clock_(clock) {
  thread_ = std::jthread([this](std::stop_token stop) {
    setThreadName("timers");
    loop(stop);
  });
}

Scheduler::~Scheduler() { halt(); }

void Scheduler::halt() {
  thread_.request_stop();
  changed_.notify_all();
  if (thread_.joinable() && std::this_thread::get_id() != thread_.get_id()) thread_.join();
}

Scheduler& Scheduler::shared() {
  // Never destroyed: a task still running at exit may let go of an object that cancels its
  // timer here, after every static has gone. Only the thread stops at exit, so no timer fires
  // while the program's statics are being destroyed.
  static Scheduler* const scheduler = [] {
    auto* made = new Scheduler();
    std::atexit([] { shared().halt(); });
    return made;
  }();
  return *scheduler;
}

TimerId Scheduler::runAt(SteadyTime when, std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  const TimerId id = nextId_++;
  timers_[id] = Timer{when, Duration::zero(), std::move(callback)};
  changed_.notify_all();
  return id;
}

TimerId Scheduler::runAfter(Duration delay, std::function<void()> callback) {
  return runAt(clock_.now() + delay, std::move(callback));
}

TimerId Scheduler::runEvery(Duration interval, std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  const TimerId id = nextId_++;
  timers_[id] = Timer{clock_.now() + interval, std::max(interval, Duration(1)), std::move(callback)};
  changed_.notify_all();
  return id;
}

bool Scheduler::cancel(TimerId id) {
  std::unique_lock lock(mutex_);
  const bool planned = timers_.erase(id) > 0;
  // Wait for a running callback of this timer, unless we are that callback.
  if (running_ == id && std::this_thread::get_id() != loopThread_) {
    changed_.wait(lock, [&] { return running_ != id; });
  }
  return planned;
}

void Scheduler::loop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  loopThread_ = std::this_thread::get_id();
  while (!stop.stop_requested()) {
    auto next = std::min_element(timers_.begin(), timers_.end(),
                                 [](const auto& a, const auto& b) { return a.second.when < b.second.when; });
    if (next == timers_.end()) {
      changed_.wait(lock, stop, [&] { return !timers_.empty(); });
      continue;
    }
    const SteadyTime when = next->second.when;
    if (clock_.now() < when) {
      const auto generation = nextId_;
      const auto count = timers_.size();
      clock_.waitUntil(lock, changed_, when, stop, [&] { return nextId_ != generation || timers_.size() != count; });
      continue;
    }
    const TimerId id = next->first;
    std::function<void()> callback = next->second.callback;
    if (next->second.interval > Duration::zero()) {
      next->second.when += next->second.interval;
    } else {
      timers_.erase(next);
    }
    running_ = id;
    lock.unlock();
    callback();
    lock.lock();
    running_ = 0;
    changed_.notify_all();
  }
}

}  // namespace base
