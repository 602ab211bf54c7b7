// The loop's scheduling: idle windows draw nothing, invalidateAt wakes a window on time, and
// redraw requests from other threads are coalesced. Time is a ManualClock that the fake pump
// moves to each deadline the loop waits for.
#include <gtest/gtest.h>

#include <thread>

#include "gx/headless.h"
#include "gx/loop.h"

namespace gx {
namespace {

class FakePump final : public EventPump {
 public:
  explicit FakePump(base::ManualClock& clock) : clock_(clock) {}
  void waitUntil(std::optional<base::SteadyTime> deadline) override {
    ++waits;
    // Nothing to wait for: an hour passes (the test's deadline cuts it short).
    clock_.set(deadline ? std::max(*deadline, clock_.now()) : clock_.now() + std::chrono::hours(1));
  }
  void wake() override { wakes.fetch_add(1); }
  int waits = 0;
  std::atomic<int> wakes{0};

 private:
  base::ManualClock& clock_;
};

// A headless window driven by the scheduler.
class HarnessWindow final : public LoopWindow {
 public:
  HarnessWindow(Harness& h, EventPump& pump, FrameHandler handler) : h_(h), handler_(std::move(handler)) {
    state_->wake = [&pump] { pump.wake(); };
  }
  RedrawState& redraw() override { return *state_; }
  std::optional<base::SteadyTime> wakeAt() const override { return h_.core().wakeAt(); }
  bool hasInput() const override { return h_.core().hasQueuedInput(); }
  void renderFrame(base::SteadyTime now) override {
    frameTimes.push_back(now);
    h_.frame(handler_);
    if (h_.core().wantsFrame()) state_->request();
  }
  void dispatchEvents() override { closing_ = closing_ || closeArrives; }
  bool closing() const override { return closing_; }
  Invalidator invalidator() const { return Invalidator(state_); }

  std::vector<base::SteadyTime> frameTimes;
  bool closeArrives = false;  // the platform's close request, seen when events are dispatched

 private:
  bool closing_ = false;
  Harness& h_;
  FrameHandler handler_;
  std::shared_ptr<RedrawState> state_ = std::make_shared<RedrawState>();
};

TEST(Loop, IdleWindowDrawsNothingAndInvalidateAtWakesItOnTime) {
  Harness h;
  FakePump pump(h.clock());
  Scheduler loop(h.clock(), pump);
  std::optional<base::SteadyTime> askFor;
  HarnessWindow window(h, pump, [&](Frame& f) {
    if (askFor) f.context().invalidateAt(*askFor);
    askFor.reset();
  });
  loop.add(&window);
  base::SteadyTime start = h.clock().now();
  loop.runUntil(start + std::chrono::milliseconds(1));  // the first frame
  ASSERT_EQ(window.frameTimes.size(), 1u);

  loop.runUntil(start + std::chrono::seconds(1));
  EXPECT_EQ(window.frameTimes.size(), 1u);  // idle: no frame in a second

  base::SteadyTime wake = h.clock().now() + std::chrono::milliseconds(300);
  askFor = wake;
  window.invalidator()();
  loop.runUntil(h.clock().now() + std::chrono::seconds(2));
  ASSERT_EQ(window.frameTimes.size(), 3u);  // the asking frame, then the one at the time asked
  EXPECT_EQ(window.frameTimes[2], wake);
}

TEST(Loop, RedrawRequestsFromOtherThreadsAreCoalesced) {
  Harness h;
  FakePump pump(h.clock());
  Scheduler loop(h.clock(), pump);
  HarnessWindow window(h, pump, [](Frame&) {});
  loop.add(&window);
  loop.drawDue();
  ASSERT_EQ(window.frameTimes.size(), 1u);
  Invalidator redraw = window.invalidator();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([redraw] {
      for (int i = 0; i < 250; ++i) redraw();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(pump.wakes.load(), 1);
  EXPECT_EQ(loop.drawDue(), 1);
  EXPECT_EQ(loop.drawDue(), 0);
  // After the window is gone, a stored invalidator does nothing.
  window.redraw().alive = false;
  redraw();
  EXPECT_EQ(pump.wakes.load(), 1);
}

TEST(Loop, QueuedInputMakesAFrame) {
  Harness h;
  FakePump pump(h.clock());
  Scheduler loop(h.clock(), pump);
  HarnessWindow window(h, pump, [](Frame&) {});
  loop.add(&window);
  loop.drawDue();
  h.move({10, 10});
  EXPECT_EQ(loop.nextDeadline(), h.clock().now());
  EXPECT_EQ(loop.drawDue(), 1);
  EXPECT_FALSE(loop.nextDeadline().has_value());
}

// A close request found while events are dispatched (the window manager's close) must not leave
// the loop waiting for some later event before the window is taken down.
TEST(Loop, AWindowThatBeginsClosingDoesNotWaitForAnotherEvent) {
  Harness h;
  FakePump pump(h.clock());
  Scheduler loop(h.clock(), pump);
  HarnessWindow window(h, pump, [](Frame&) {});
  loop.add(&window);
  loop.drawDue();
  ASSERT_FALSE(loop.nextDeadline().has_value());

  window.closeArrives = true;
  const int waitsBefore = pump.waits;
  EXPECT_EQ(loop.runOnce(), 0);
  EXPECT_EQ(pump.waits, waitsBefore) << "the pass ended so the owner can take the window down";
  EXPECT_EQ(loop.nextDeadline(), h.clock().now());
}

}  // namespace
}  // namespace gx
