// videoAccounting: the session's bookkeeping for each video payload, beside the framebuffer.
// It asks the window for a redraw at most once per 15 ms and only while the picture is on
// screen, feeds the one-off link measurement and hands its result to the session to send as
// kLink, and records whether the picture is on screen.
//
// Redraw pacing: a payload 15 ms or more after the last request asks at once; one that comes
// sooner plans a single redraw for when the 15 ms are over, which draws it and every payload
// until then. A host sends a changed picture as a burst of tiles and then nothing: without the
// planned redraw the tiles after the burst's first would wait, unseen, for the next change.
//
//   payloads at (ms)   0   3   9        40  44
//   redraws at (ms)    0            15   40       55   (15 and 55 planned, 0 and 40 at once)
//
// Seams (the session object gives them when it embeds this):
//   requestRedraw — the window's invalidate function; called on the receive task or, for a
//                   planned redraw, on the scheduler's thread.
//   reportLink    — starts a task that sends kLink with the rate on the current link (nothing
//                   when there is none); called on the receive task, so it must not block.
//   scheduler     — runs the planned redraw; on the same clock as `clock`.
//
// Threads: onPayload on the link's receive task (two of them overlap briefly while a link is
// handed over); setScreenVisible and screenVisible from any task; the planned redraw on the
// scheduler's thread. screenVisible_, lastFrameInval_, redrawPlanned_ and stopped_ are atomics;
// probeMu_ guards probe_; planMu_ guards plannedTimer_ (and orders planning against stop) and is
// never held while a redraw is asked for or a planned one is waited for. The owner stops the
// pacing (stop, or destruction) before anything requestRedraw reaches goes away.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "base/clock.h"
#include "base/scheduler.h"
#include "viewerapp/screen/link_probe.h"

namespace viewerapp {

// Video asks for at most one redraw in this time; a payload that comes sooner is drawn by a
// redraw planned for its end.
inline constexpr auto kVideoRedrawInterval = std::chrono::milliseconds(15);

class videoAccounting {
 public:
  videoAccounting(base::Clock& clock, base::Scheduler& scheduler, std::function<void()> requestRedraw,
                  std::function<void(linkRate)> reportLink);
  // Stops the pacing (see stop).
  ~videoAccounting();
  videoAccounting(const videoAccounting&) = delete;
  videoAccounting& operator=(const videoAccounting&) = delete;

  // One video payload (after the framebuffer has taken it). Returns true when it carries
  // picture data (a tile or an H.264 frame): the session's wait for a first picture ends.
  bool onPayload(std::span<const uint8_t> payload);

  // Records whether the picture is on screen. True when the value changed: the session then
  // tells the host kViewing (with value 1 for true) on its current link.
  bool setScreenVisible(bool visible);
  bool screenVisible() const { return screenVisible_.load(); }

  // The per-target reset of the session: the link measurement starts again.
  void resetLinkProbe();

  // Video asks for no redraw from here on: a planned one is cancelled (one that runs now is
  // waited for). For an owner whose redraw function goes before this object does. Not on the
  // scheduler's thread.
  void stop();

 private:
  void askForRedraw(base::SteadyTime now);
  void plannedRedraw();

  base::Clock& clock_;
  base::Scheduler& scheduler_;
  const std::function<void()> requestRedraw_;
  const std::function<void(linkRate)> reportLink_;
  std::atomic<bool> screenVisible_{false};
  static constexpr int64_t kNever = INT64_MIN;
  std::atomic<int64_t> lastFrameInval_{kNever};  // clock nanoseconds of the last redraw request
  std::atomic<bool> redrawPlanned_{false};       // a planned redraw has yet to ask
  std::mutex probeMu_;
  linkProbe probe_;
  std::atomic<bool> stopped_{false};             // set once, under planMu_
  std::mutex planMu_;
  base::TimerId plannedTimer_ = 0;  // (planMu_) the last redraw planned; 0 before the first
  // Held while a planned redraw asks, so stop can wait for one whose timer is no longer the
  // last planned (a newer plan may be made while it runs). A leaf.
  std::mutex firingMu_;
};

}  // namespace viewerapp
