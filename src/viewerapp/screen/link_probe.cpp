#include "viewerapp/screen/link_probe.h"

namespace viewerapp {

linkRate linkProbe::note(size_t size, base::SteadyTime now) {
  if (reported) return {};
  if (!first) {
    first = now;
    return {};
  }
  if (now - *first < kLinkProbeSettle) return {};
  if (!start) {
    // This payload opens the window and is not counted.
    start = now;
    bytes = 0;
    frames = 0;
    return {};
  }
  bytes += static_cast<int64_t>(size);
  frames += 1;
  const auto elapsed = now - *start;
  // "More than 999,999,999 ns": a window of exactly one second is complete.
  if (elapsed < kLinkProbeWindow) return {};
  reported = true;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  return linkRate{static_cast<int64_t>(static_cast<double>(bytes) * 8 / 1000 / seconds),
                  static_cast<int64_t>(static_cast<double>(frames) / seconds + 0.5)};
}

}  // namespace viewerapp
