// platform::MainQueue: runs functions on the thread that owns it (the main thread, where the
// window system must be called) for callers on any thread, and waits for them.
//
//   auto queue = std::make_shared<platform::MainQueue>([&] { loop.wake(); });  // on the main thread
//   queue->runSync([&] { frame = readFrame(); });   // any thread: returns once it ran
//   ... the main loop calls queue->drain() on every pass, and queue->stop() when it ends.
//
// A caller on the owning thread runs its function directly. Elsewhere the function waits in the
// queue until the owner drains it; when the owner stops, or kMainThreadWait passes before the
// function started, it never runs and runSync returns false — a function never runs after its
// caller has given up on it.
//
// Thread: drain and stop on the owning thread; runSync and onOwner anywhere. mutex_ guards
// pending_, stopped_ and the state of every queued call.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/clock.h"

namespace platform {

// How long a caller waits for the main thread to take its function up.
inline constexpr base::Duration kMainThreadWait = std::chrono::seconds(10);

class MainQueue {
 public:
  // wake: makes the owner's loop call drain() soon; called from any thread, never under a lock.
  explicit MainQueue(std::function<void()> wake, base::Clock& clock = base::systemClock(),
                     base::Duration wait = kMainThreadWait);
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  bool onOwner() const { return std::this_thread::get_id() == owner_; }

  // Runs fn on the owning thread and returns true once it has run; false when it did not run.
  bool runSync(const std::function<void()>& fn);
  // Owning thread: runs every queued function, in order.
  void drain();
  // Owning thread: runs nothing more; waiting callers get false.
  void stop();
  bool stopped() const;

 private:
  enum class State { Pending, Running, Done, Dropped };
  struct Call {
    const std::function<void()>* fn;
    State state = State::Pending;
  };

  const std::thread::id owner_;
  const std::function<void()> wake_;
  base::Clock& clock_;
  const base::Duration wait_;

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::shared_ptr<Call>> pending_;  // guarded by mutex_
  bool stopped_ = false;                       // guarded by mutex_
};

}  // namespace platform
