#include "viewerapp/kit/format_helpers.h"

#include <chrono>

#include "base/format.h"

namespace viewerapp {
namespace {

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = kKiB * 1024;
constexpr int64_t kGiB = kMiB * 1024;
constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr double kLongestTimeAtRate = 1e9;  // seconds: about 31 years

}  // namespace

std::string humanSize(int64_t bytes) {
  if (bytes < kKiB) return base::format("%d B", bytes);
  if (bytes < kMiB) return base::format("%d KB", bytes / kKiB);
  if (bytes < kGiB) return base::format("%.1f MB", static_cast<double>(bytes) / static_cast<double>(kMiB));
  return base::format("%.1f GB", static_cast<double>(bytes) / static_cast<double>(kGiB));
}

std::string formatDur(base::Duration duration) {
  const int64_t nanos = duration.count() < 0 ? 0 : duration.count();
  // Halves round up; done in integers so the largest durations cannot overflow.
  const int64_t seconds = nanos / kNanosPerSecond + (nanos % kNanosPerSecond >= kNanosPerSecond / 2 ? 1 : 0);
  const int64_t h = seconds / 3600;
  const int64_t m = seconds % 3600 / 60;
  const int64_t s = seconds % 60;
  if (h == 0) return base::format("%d:%02d", m, s);
  return base::format("%d:%02d:%02d", h, m, s);
}

base::Duration timeAtRate(int64_t bytes, double rate) {
  const double seconds = static_cast<double>(bytes) / rate;
  // Far below the longest Duration, whose nanoseconds a larger double would overflow on the way in.
  if (!(seconds < kLongestTimeAtRate)) return base::Duration::max();
  if (!(seconds > 0)) return base::Duration::zero();
  return std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace viewerapp
