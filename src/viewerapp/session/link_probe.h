// linkProbe: the one-off measurement of a session's video stream that the session reports to
// the host as "link". Nothing counts for the first 5 s after the first video payload; the next
// payload opens a window and is not counted; the first payload more than 1 s into the window
// gives the one result. Cleared only by a per-target reset of the session, after which it
// measures again.
//
// Not thread-safe: the current link's read task feeds it; the session's per-target reset clears
// it under the session's lock before a new read task starts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/clock.h"

namespace viewerapp {

inline constexpr auto kLinkProbeSettle = std::chrono::seconds(5);  // the stream settles first
inline constexpr auto kLinkProbeWindow = std::chrono::seconds(1);  // then a bit over 1 s is measured

struct linkRate {
  int64_t kbps = 0;
  int64_t fps = 0;
  bool operator==(const linkRate&) const = default;
};

class linkProbe {
 public:
  // Counts one video payload of `size` bytes arriving at `now`; (0, 0) except for the one result.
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
