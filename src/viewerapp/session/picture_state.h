// pictureState: the session's picture and what measures it — the framebuffer, the pointer moves
// over it, video's pacing and link probe, the rate meter and the wait for a first picture. Nothing
// here is under App::mu: each field has its own lock or is atomic (app_video.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "base/clock.h"
#include "base/scheduler.h"
#include "livestats/meter.h"
#include "viewerapp/screen/pointer_moves.h"
#include "viewerapp/screen/screen.h"
#include "viewerapp/screen/video_accounting.h"

namespace viewerapp {

struct pictureState {
  pictureState(videoDecoderFactory decoders, base::Clock& clock, base::Scheduler& scheduler,
               std::function<void()> requestRedraw, std::function<void(linkRate)> reportLink)
      : scr(std::move(decoders)), video(clock, scheduler, std::move(requestRedraw), std::move(reportLink)) {}

  screen scr;                                 // the framebuffer; its own locks
  pointerMoves moves;                         // its own lock
  videoAccounting video;                      // redraw pacing, kViewing flag, link probe
  std::mutex statsMu;                         // guards live (read task; reset by the hand-off)
  livestats::Meter live;
  std::atomic<int64_t> liveKbps{0}, liveFps{0};
  std::atomic<bool> videoAccepted{false};     // the host accepted the current link: video counts
  std::atomic<int64_t> screenWaitAt{0};       // clock nanoseconds the wait began; 0 = not waiting
  std::atomic<bool> screenWaitSaid{false};
};

}  // namespace viewerapp
