// videoAccounting: the session's bookkeeping for each video payload, beside the framebuffer.
// It asks the window for a redraw at most once per 15 ms and only while the picture is on
// screen, feeds the one-off link measurement and hands its result to the session to send as
// "link", and records whether the picture is on screen.
//
// Seams (the session object implements both when it embeds this):
//   requestRedraw — the window's invalidate function; called on the receive task.
//   reportLink    — starts a task that sends "link" with the rate on the current link (nothing
//                   when there is none); called on the receive task, so it must not block.
//
// Threads: onPayload on the link's receive task; setScreenVisible and screenVisible from any
// task. screenVisible_ and lastFrameInval_ are atomics; probeMu_ guards probe_.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "base/clock.h"
#include "viewerapp/screen/link_probe.h"

namespace viewerapp {

// Video asks for at most one redraw in this time.
inline constexpr auto kVideoRedrawInterval = std::chrono::milliseconds(15);

class videoAccounting {
 public:
  videoAccounting(base::Clock& clock, std::function<void()> requestRedraw,
                  std::function<void(linkRate)> reportLink);

  // One video payload (after the framebuffer has taken it). Returns true when it carries
  // picture data (a tile or an H.264 frame): the session's wait for a first picture ends.
  bool onPayload(std::span<const uint8_t> payload);

  // Records whether the picture is on screen. True when the value changed: the session then
  // tells the host "viewing" (with value 1 for true) on its current link.
  bool setScreenVisible(bool visible);
  bool screenVisible() const { return screenVisible_.load(); }

  // The per-target reset of the session: the link measurement starts again.
  void resetLinkProbe();

 private:
  base::Clock& clock_;
  const std::function<void()> requestRedraw_;
  const std::function<void(linkRate)> reportLink_;
  std::atomic<bool> screenVisible_{false};
  static constexpr int64_t kNever = INT64_MIN;
  std::atomic<int64_t> lastFrameInval_{kNever};  // clock nanoseconds of the last redraw request
  std::mutex probeMu_;
  linkProbe probe_;
};

}  // namespace viewerapp
