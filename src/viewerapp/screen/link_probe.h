// linkProbe: the one-off measurement of the video stream a session reports to the host as
// kLink: nothing is counted for the first 5 s after the first video payload; the payload after
// that starts a window of at least 1 s, whose byte and frame counts give one result. Cleared
// only by a per-target reset of the session, after which it measures again.
//
// Not thread-safe by itself: videoAccounting guards it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "base/clock.h"

namespace viewerapp {

inline constexpr auto kLinkProbeSettle = std::chrono::seconds(5);  // the stream settles first
inline constexpr auto kLinkProbeWindow = std::chrono::seconds(1);  // then one second is measured

struct linkRate {
  int64_t kbps = 0;
  int64_t fps = 0;
};

class linkProbe {
 public:
  // Counts one payload of `size` bytes arriving at `now`; (0, 0) until the one result.
  linkRate note(size_t size, base::SteadyTime now);
  void clear() { *this = linkProbe(); }

 private:
  std::optional<base::SteadyTime> first;
  std::optional<base::SteadyTime> start;
  int64_t bytes = 0;
  int64_t frames = 0;
  bool reported = false;
};

}  // namespace viewerapp
