// The UI thread's loop: every window is driven from the thread that runs it (the main thread).
//
//   gx::App app;                                     // on the main thread (gx/window.h)
//   app.open({.title = "ZVN Viewer"}, {.frame = [&](gx::Frame& f) { ui.layout(f.context()); }});
//   app.run();                                       // a Scheduler pass at a time, until the last window closes
//
// Each pass draws the windows that are due — a redraw request, input, or an invalidateAt time
// that has come, or an animation's area — then reads the platform's input: it sleeps until the earliest requested time
// or until woken (input, a redraw request from another thread), and when a frame is due again
// at once it still polls, so a window that animates on every frame keeps taking clicks, keys
// and its close. A window nobody asks to redraw draws no frames at all; one that asks on every
// frame draws at most once per refresh of its display (LoopWindow::frameInterval), never flat
// out, whether or not the display's swap waits for it.
//
// The wait and the clock are injectable, so the scheduling is tested without a display: a fake
// EventPump simply moves a ManualClock to the deadline it is given.
//
// Thread: the loop and its windows belong to the thread that made the loop; only Invalidator
// and EventPump::wake may be used from other threads.
#pragma once

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "gx/redraw.h"

namespace gx {

// One refresh of a 60 Hz display: the frame interval when the display's own rate is not known.
inline constexpr base::Duration kDefaultFrameInterval = std::chrono::nanoseconds(1'000'000'000 / 60);
// Refresh rates outside this range are taken as unknown (a virtual display may report 0 or
// nonsense).
inline constexpr int kMinRefreshHz = 20;
inline constexpr int kMaxRefreshHz = 1000;

// The frame interval for a display that refreshes `refreshHz` times a second.
base::Duration frameIntervalFor(int refreshHz);

// Set to a number of milliseconds, every window draws at most once in that time: the pace of a
// busy machine or a software renderer, for runs that check input while the window draws slowly.
inline constexpr const char* kMinFrameMsVariable = "ZVN_MIN_FRAME_MS";
inline constexpr int kMaxMinFrameMs = 2000;
// The least frame interval `value` (the variable's text) asks for: zero when it is missing, not a
// whole number or not positive; at most kMaxMinFrameMs.
base::Duration minFrameIntervalOf(const char* value);

// What the loop waits on.
class EventPump {
 public:
  virtual ~EventPump() = default;
  // Blocks until an event arrives, wake() is called, or `deadline` (the clock's frame) passes.
  virtual void waitUntil(std::optional<base::SteadyTime> deadline) = 0;
  // Takes in the events that have arrived, without waiting.
  virtual void poll() = 0;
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
  // The earliest invalidateAreaAt time of the last frame (a frame in which only those areas change).
  virtual std::optional<base::SteadyTime> areaWakeAt() const { return std::nullopt; }
  virtual bool hasInput() const = 0;
  virtual void renderFrame(base::SteadyTime now) = 0;
  // A frame due only because an animation's area asked for it: a window that can shows just the
  // areas due by now; this default draws the whole frame.
  virtual void renderAreaFrame(base::SteadyTime now) { renderFrame(now); }
  // Asked to close: the loop destroys it.
  virtual bool closing() const = 0;
  // Handles platform events the window collected (configuration, drops, close); before frames.
  virtual void dispatchEvents() {}
  // The shortest time between two of its frames: one refresh of the display it is on.
  virtual base::Duration frameInterval() const { return kDefaultFrameInterval; }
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
  // When the next frame is due: now when a window is closing, else the earliest time a window
  // with a request, input or a wake time may draw (one frame interval after its last frame).
  std::optional<base::SteadyTime> nextDeadline() const;
  // One pass: draw what is due, then read input, waiting for the next deadline when it is
  // still to come (never past `limit`).
  int runOnce(std::optional<base::SteadyTime> limit = std::nullopt);
  // Passes until `deadline` on the clock (bounded by `maxPasses`).
  int runUntil(base::SteadyTime deadline, int maxPasses = 100000);

  base::Clock& clock() { return clock_; }
  EventPump& pump() { return pump_; }

 private:
  // The earliest time the window may draw again; nullopt before its first frame.
  std::optional<base::SteadyTime> nextFrameAllowed(LoopWindow* window) const;

  base::Clock& clock_;
  EventPump& pump_;
  std::vector<LoopWindow*> windows_;
  std::unordered_map<LoopWindow*, base::SteadyTime> lastFrame_;
};

}  // namespace gx
