// Points in time as the home preferences file writes them: RFC 3339 with the fractional seconds
// trimmed of trailing zeros (none when whole) and the UTC offset they were taken in ("Z" for
// UTC), for example "2024-05-01T14:03:07.25+02:00". Years 1 to 9999.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace viewerapp {

// Unix seconds of 0001-01-01T00:00:00Z, the zero time a missing "lastUsed" stands for.
inline constexpr int64_t kZeroTimeUnixSeconds = -62135596800;

struct zvnTime {
  int64_t unixSeconds = kZeroTimeUnixSeconds;
  int32_t nanos = 0;          // 0..999999999
  int32_t offsetSeconds = 0;  // east of UTC, as written
  bool operator==(const zvnTime&) const = default;

  // The instant in the local time zone (its offset at that instant).
  static zvnTime local(base::WallTime when);
  base::WallTime wall() const;
  bool isZero() const { return unixSeconds == kZeroTimeUnixSeconds && nanos == 0; }
};

std::string formatRFC3339Nano(const zvnTime& time);
// nullopt for text that is not such a time.
std::optional<zvnTime> parseRFC3339(std::string_view text);

}  // namespace viewerapp
