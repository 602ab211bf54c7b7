// Formatting of byte counts and elapsed times for transfer rows, file panes and the drive view.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"

namespace viewerapp {

// Steps of 1024: below 1024 "%d B" (negative counts too); below 1 MiB the whole number of KiB
// and " KB"; below 1 GiB "%.1f MB"; from 1 GiB "%.1f GB" (no larger step).
// 1,073,741,823 is "1024.0 MB": the tenth rounds up, the step does not change.
std::string humanSize(int64_t bytes);

// "m:ss", or "h:mm:ss" from one hour on (hours unbounded), after rounding to whole seconds with
// halves up; a negative duration reads as zero.
std::string formatDur(base::Duration duration);

// How long `bytes` take at `rate` bytes per second (rate > 0), at most the longest Duration:
// sizes from the host can make it any length.
base::Duration timeAtRate(int64_t bytes, double rate);

}  // namespace viewerapp
