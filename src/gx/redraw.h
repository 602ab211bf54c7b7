// Redraw requests: the one thing any thread may do to a window.
//
//   gx::Invalidator redraw = window.invalidator();   // copy it into the session, the monitor task...
//   redraw();                                          // from any thread; coalesced
//
// A request sets the window's flag and, only when the flag was clear, wakes the UI thread once;
// a thousand requests before the next frame cost one wake-up and one frame. Calling an
// Invalidator after its window closed (or after the loop ended) does nothing.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace gx {

struct RedrawState {
  std::atomic<bool> pending{true};  // a new window draws its first frame
  std::atomic<bool> alive{true};
  // Wakes the UI thread's wait; safe from any thread, harmless once the loop is gone.
  std::function<void()> wake;

  void request() {
    if (!alive.load(std::memory_order_acquire)) return;
    if (!pending.exchange(true, std::memory_order_acq_rel) && wake) wake();
  }
  bool take() { return pending.exchange(false, std::memory_order_acq_rel); }
};

class Invalidator {
 public:
  Invalidator() = default;
  explicit Invalidator(std::shared_ptr<RedrawState> state) : state_(std::move(state)) {}
  void operator()() const {
    if (state_) state_->request();
  }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::shared_ptr<RedrawState> state_;
};

}  // namespace gx
