// The loop's scheduling: idle windows draw nothing, invalidateAt wakes a window on time, redraw
// requests from other threads are coalesced, an animation draws at the display's rate and input
// is read on every pass. Time is a ManualClock that the fake pump moves to each deadline the loop
// waits for.
#include <gtest/gtest.h>

#include <functional>
#include <string>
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
    if (onRead) onRead();
  }
  void poll() override {
    ++polls;
    if (onRead) onRead();
  }
  void wake() override { wakes.fetch_add(1); }
  int reads() const { return waits + polls; }
  int waits = 0;
  int polls = 0;
  std::atomic<int> wakes{0};
  // The platform's events, taken in by a wait or a poll.
  std::function<void()> onRead;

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
  std::optional<base::SteadyTime> areaWakeAt() const override { return h_.core().areaWakeAt(); }
  bool hasInput() const override { return h_.core().hasQueuedInput(); }
  void renderFrame(base::SteadyTime now) override {
    frameTimes.push_back(now);
    h_.frame(handler_);
    if (h_.core().wantsFrame()) state_->request();
    h_.clock().advance(renderTime);
  }
  void renderAreaFrame(base::SteadyTime now) override {
    areaFrames.push_back({now, h_.core().dueArea(now).value_or(RectF{})});
    renderFrame(now);
  }
  void dispatchEvents() override { closing_ = closing_ || closeArrives; }
  bool closing() const override { return closing_; }
  base::Duration frameInterval() const override { return interval; }
  Invalidator invalidator() const { return Invalidator(state_); }

  std::vector<base::SteadyTime> frameTimes;  // every frame, area frames included
  std::vector<std::pair<base::SteadyTime, RectF>> areaFrames;  // the frames due only to an area, with it
  bool closeArrives = false;  // the platform's close request, seen when events are dispatched
  base::Duration interval = kDefaultFrameInterval;
  base::Duration renderTime{0};  // what drawing a frame costs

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

// An animation that asks for its own area draws area frames at the pace it asks for; a redraw
// asked for meanwhile makes that frame a whole one.
TEST(Loop, AnAnimatedAreaGetsAreaFramesUntilSomethingElseAsksForAFrame) {
  Harness h;
  FakePump pump(h.clock());
  Scheduler loop(h.clock(), pump);
  const auto step = std::chrono::milliseconds(40);
  const RectF bar{10, 20, 290, 23};
  HarnessWindow window(h, pump, [&](Frame& f) { f.context().ops.invalidateAreaAt(bar, f.now() + step); });
  loop.add(&window);
  const base::SteadyTime start = h.clock().now();
  loop.runUntil(start + std::chrono::milliseconds(1));  // the first, whole frame
  loop.runUntil(start + std::chrono::milliseconds(130));
  ASSERT_EQ(window.frameTimes.size(), 4u) << "the first frame and one every 40 ms";
  ASSERT_EQ(window.areaFrames.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(window.areaFrames[i].first, start + step * int(i + 1));
    EXPECT_EQ(window.areaFrames[i].second, bar);
  }
  window.invalidator()();
  loop.runUntil(h.clock().now() + std::chrono::milliseconds(20));
  EXPECT_EQ(window.frameTimes.size(), 5u);
  EXPECT_EQ(window.areaFrames.size(), 3u) << "a requested frame is a whole one";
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
  h.clock().advance(window.interval);
  EXPECT_EQ(loop.drawDue(), 1);
  h.clock().advance(window.interval);
  EXPECT_EQ(loop.drawDue(), 0);
  // After the window is gone, a stored invalidator does nothing.
  window.redraw().alive = false;
  redraw();
  EXPECT_EQ(pump.wakes.load(), 1);
}

TEST(Loop, QueuedInputMakesAFrameAtOnceOrOnTheNextRefresh) {
  Harness h;
  FakePump pump(h.clock());
  Scheduler loop(h.clock(), pump);
  HarnessWindow window(h, pump, [](Frame&) {});
  loop.add(&window);
  loop.drawDue();
  const base::SteadyTime drawn = h.clock().now();
  h.move({10, 10});
  EXPECT_EQ(loop.nextDeadline(), drawn + window.interval) << "within a refresh of the last frame";
  EXPECT_EQ(loop.drawDue(), 0);
  h.clock().advance(window.interval);
  EXPECT_EQ(loop.drawDue(), 1);
  EXPECT_FALSE(loop.nextDeadline().has_value());

  h.clock().advance(std::chrono::seconds(1));
  h.move({20, 20});
  EXPECT_EQ(loop.nextDeadline(), h.clock().now()) << "a window at rest answers at once";
  EXPECT_EQ(loop.drawDue(), 1);
}

TEST(Loop, FrameIntervalFollowsTheDisplaysRefreshRate) {
  const struct {
    int hz;
    base::Duration interval;
  } cases[] = {
      {60, std::chrono::nanoseconds(16'666'666)},  {144, std::chrono::nanoseconds(6'944'444)},
      {20, std::chrono::milliseconds(50)},         {1000, std::chrono::milliseconds(1)},
      {0, kDefaultFrameInterval},                  {-1, kDefaultFrameInterval},  // unknown
      {1, kDefaultFrameInterval},                  {100000, kDefaultFrameInterval},  // nonsense
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frameIntervalFor(c.hz).count(), c.interval.count()) << c.hz << " Hz";
  }
}

TEST(Loop, TheSlowFrameSettingTakesWholePositiveMillisecondsUpToItsCap) {
  const struct {
    const char* value;
    base::Duration interval;
  } cases[] = {
      {"500", std::chrono::milliseconds(500)}, {"1", std::chrono::milliseconds(1)},
      {"99999", std::chrono::milliseconds(kMaxMinFrameMs)},  // capped: the window still draws
      {nullptr, {}}, {"", {}}, {"0", {}}, {"-40", {}}, {"12ms", {}}, {"fast", {}}, {"99999999999999", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(minFrameIntervalOf(c.value).count(), c.interval.count()) << (c.value ? c.value : "(unset)");
  }
}

// A window that asks for a frame on every frame (a progress bar, a spinner) draws once per
// refresh, however cheap its frames are, and the loop reads the platform's input on every pass.
TEST(Loop, AnAnimationDrawsAtTheDisplaysRateAndReadsInputOnEveryPass) {
  for (const int hz : {60, 144}) {
    SCOPED_TRACE(std::to_string(hz) + " Hz");
    Harness h;
    FakePump pump(h.clock());
    Scheduler loop(h.clock(), pump);
    HarnessWindow window(h, pump, [](Frame& f) { f.context().invalidate(); });
    window.interval = frameIntervalFor(hz);
    loop.add(&window);
    const base::SteadyTime end = h.clock().now() + std::chrono::seconds(1);
    int passes = 0;
    for (; passes < 10000 && h.clock().now() < end; ++passes) loop.runOnce(end);
    EXPECT_NEAR(double(window.frameTimes.size()), hz, 1.0) << "frames in one second";
    EXPECT_EQ(pump.reads(), passes) << "input read on every pass";
    for (size_t i = 1; i < window.frameTimes.size(); ++i) {
      ASSERT_GE(window.frameTimes[i] - window.frameTimes[i - 1], window.interval) << "frame " << i;
    }
  }
}

// Frames that take longer than a refresh (a software renderer) are due again as soon as one
// ends; the pass still takes in the platform's events, so a close asked for meanwhile is seen.
TEST(Loop, SlowFramesStillLetInputAndTheCloseIn) {
  Harness h;
  FakePump pump(h.clock());
  Scheduler loop(h.clock(), pump);
  HarnessWindow window(h, pump, [](Frame& f) { f.context().invalidate(); });
  window.renderTime = std::chrono::milliseconds(25);
  loop.add(&window);
  pump.onRead = [&] {
    if (pump.reads() == 5) window.closeArrives = true;
  };
  for (int pass = 0; pass < 20 && !window.closing(); ++pass) loop.runOnce();
  EXPECT_EQ(pump.waits, 0) << "every frame was due at once";
  EXPECT_TRUE(window.closing()) << "the close asked for while frames ran";
  EXPECT_EQ(window.frameTimes.size(), 5u) << "no frame after the close came in";
  EXPECT_EQ(pump.polls, 6) << "one read per pass, the closing pass's included";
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
  EXPECT_EQ(pump.polls, 1) << "without waiting, but with the input read";
  EXPECT_EQ(loop.nextDeadline(), h.clock().now());
}

}  // namespace
}  // namespace gx
