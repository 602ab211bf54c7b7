// The UI thread's loop: every window is driven from the thread that runs it (the main thread).
//
//   gx::Loop loop;                                   // on the main thread
//   gx::Window* w = loop.open({.title = "ZVN Viewer"}, {.frame = [&](gx::Frame& f) { ui.layout(f.context()); }}).value();
//   loop.run();                                      // until the last window is closed
//
// Each pass draws the windows that are due — a redraw request, input, or an invalidateAt time
// that has come — then sleeps until the earliest requested time or until woken (input, a redraw
// request from another thread). A window nobody asks to redraw draws no frames at all.
//
// The wait and the clock are injectable, so the scheduling is tested without a display: a fake
// EventPump simply moves a ManualClock to the deadline it is given.
//
// Thread: the loop and its windows belong to the thread that made the loop; only Invalidator
// and EventPump::wake may be used from other threads.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "gx/redraw.h"

namespace gx {

// What the loop waits on.
class EventPump {
 public:
  virtual ~EventPump() = default;
  // Blocks until an event arrives, wake() is called, or `deadline` (the clock's frame) passes.
  virtual void waitUntil(std::optional<base::SteadyTime> deadline) = 0;
  // Ends a wait from any thread.
  virtual void wake() = 0;
};

// One window as the loop schedules it.
class LoopWindow {
 public:
  virtual ~LoopWindow() = default;
  virtual RedrawState& redraw() = 0;
  // The earliest invalidateAt time of the last frame.
  virtual std::optional<base::SteadyTime> wakeAt() const = 0;
  virtual bool hasInput() const = 0;
  virtual void renderFrame(base::SteadyTime now) = 0;
  // Asked to close: the loop destroys it.
  virtual bool closing() const = 0;
  // Handles platform events the window collected (configuration, drops, close); before frames.
  virtual void dispatchEvents() {}
};

class Scheduler {
 public:
  Scheduler(base::Clock& clock, EventPump& pump) : clock_(clock), pump_(pump) {}

  // The window is driven from now on; the scheduler does not own it.
  void add(LoopWindow* window);
  void remove(LoopWindow* window);
  const std::vector<LoopWindow*>& windows() const { return windows_; }

  // Draws every window that is due; returns how many frames were drawn.
  int drawDue();
  // When the next frame is due: now when a window has a request, else the earliest wake time.
  std::optional<base::SteadyTime> nextDeadline() const;
  // One pass: draw what is due, then wait for the next deadline (never past `limit`).
  int runOnce(std::optional<base::SteadyTime> limit = std::nullopt);
  // Passes until `deadline` on the clock (bounded by `maxPasses`).
  int runUntil(base::SteadyTime deadline, int maxPasses = 100000);

  base::Clock& clock() { return clock_; }
  EventPump& pump() { return pump_; }

 private:
  base::Clock& clock_;
  EventPump& pump_;
  std::vector<LoopWindow*> windows_;
};

}  // namespace gx
