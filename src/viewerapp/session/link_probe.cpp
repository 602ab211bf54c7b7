#include "viewerapp/session/link_probe.h"

namespace viewerapp {

linkRate linkProbe::note(size_t size, base::SteadyTime now) {
  if (reported) return {};
  if (!first) {
    first = now;
    return {};
  }
  if (now - *first < kLinkProbeSettle) return {};
  if (!start) {
    start = now;  // this payload opens the window and is not counted
    bytes = 0;
    frames = 0;
    return {};
  }
  bytes += static_cast<int64_t>(size);
  frames += 1;
  const auto elapsed = now - *start;
  if (elapsed < kLinkProbeWindow) return {};  // "more than 999,999,999 ns" is reached at 1 s exactly
  reported = true;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  return linkRate{static_cast<int64_t>(static_cast<double>(bytes) * 8 / 1000 / seconds),
                  static_cast<int64_t>(static_cast<double>(frames) / seconds + 0.5)};
}

}  // namespace viewerapp
