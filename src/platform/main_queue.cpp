/*
 * Hands functions to the owning thread as shared Call records whose state, changed under mutex_,
 * settles whether a call runs or is given up. runSync queues a Pending call, wakes the owner and
 * waits; drain moves it to Running and then Done, while a timeout or stop moves it to Dropped.
 */
#include "platform/main_queue.h"

namespace platform {

MainQueue::MainQueue(std::function<void()> wake, base::Clock& clock, base::Duration wait)
    : owner_(std::this_thread::get_id()), wake_(std::move(wake)), clock_(clock), wait_(wait) {}

bool MainQueue::runSync(const std::function<void()>& fn) {
  if (onOwner()) {
    if (stopped()) return false;
    fn();
    return true;
  }
  // Shared, because a caller that times out returns while the queue still holds the record; its fn
  // pointer then dangles, and the Dropped state keeps drain from following it.
  auto call = std::make_shared<Call>(Call{&fn});
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    pending_.push_back(call);
  }
  if (wake_) wake_();
  std::unique_lock lock(mutex_);
  clock_.waitFor(lock, changed_, wait_, {}, [&] { return call->state != State::Pending; });
  if (call->state == State::Pending) call->state = State::Dropped;  // too late: never run it
  // Once started, the function is waited for to the end: it may use the caller's stack.
  changed_.wait(lock, [&] { return call->state != State::Running; });
  return call->state == State::Done;
}

void MainQueue::drain() {
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) return;
      call = std::move(pending_.front());
      pending_.pop_front();
      // Dropped by a caller that timed out: its function may no longer exist.
      if (call->state != State::Pending) continue;
      call->state = State::Running;
    }
    // The caller is released even when the function throws.
    struct Finish {
      MainQueue& queue;
      Call& call;
      ~Finish() {
        {
          std::lock_guard lock(queue.mutex_);
          call.state = State::Done;
        }
        queue.changed_.notify_all();
      }
    } finish{*this, *call};
    (*call->fn)();
  }
}

void MainQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // Only calls still queued are dropped; one already taken by drain finishes, and its caller
    // gets true.
    for (auto& call : pending_) {
      if (call->state == State::Pending) call->state = State::Dropped;
    }
    pending_.clear();
  }
  changed_.notify_all();
}

bool MainQueue::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

}  // namespace platform
