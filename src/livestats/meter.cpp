#include "livestats/meter.h"

#include <cstdint>

namespace livestats {

Report Meter::Note(int64_t bytes, base::SteadyTime now) {
  if (!started_) {
    started_ = true;
    winStart_ = now;
  }
  // Saturate rather than overflow: a report is a display figure, never a size.
  if (__builtin_add_overflow(bytes_, bytes, &bytes_)) bytes_ = INT64_MAX;
  frames_ += 1;
  const auto elapsed = now - winStart_;
  if (elapsed < kWindow) return {};

  const double seconds = std::chrono::duration<double>(elapsed).count();
  Report report;
  report.kbps = static_cast<int64_t>(static_cast<double>(bytes_) * 8 / 1000 / seconds);
  report.fps = static_cast<int64_t>(static_cast<double>(frames_) / seconds + 0.5);
  report.reported = true;
  winStart_ = now;
  bytes_ = 0;
  frames_ = 0;
  return report;
}

}  // namespace livestats
