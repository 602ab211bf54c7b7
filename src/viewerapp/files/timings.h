// The time limits and intervals of the files work, in one table. Every timer of the files object
// runs on the session's scheduler and every wait on the session's clock, so a test that hands
// the session a scaled or manual clock (and the scheduler on it) runs these in its own time, and
// a test that wants them shorter passes its own fileTimings to Files.
#pragma once

#include <chrono>

#include "base/clock.h"

namespace viewerapp {

// A remote file call on a live link gets this long to be answered; the host answers every call.
inline constexpr auto kFsxCallLimit = std::chrono::seconds(20);
// How often a waiting call looks whether its link is still the session's: a dropped or replaced
// link fails its calls within this, although the session may go on over a new one.
inline constexpr auto kFsxLinkCheck = std::chrono::milliseconds(100);
// Each kind of diagnostic line about failing calls (refused, link lost, timed out) is written at
// most once in this time, however many calls fail together.
inline constexpr auto kFsxLogEvery = std::chrono::seconds(1);
// A remote listing that has had no answer this long tells the pane so.
inline constexpr auto kListingWatchdog = std::chrono::seconds(6);

struct fileTimings {
  base::Duration fsxCallLimit = kFsxCallLimit;
  base::Duration fsxLinkCheck = kFsxLinkCheck;
  base::Duration fsxLogEvery = kFsxLogEvery;
  base::Duration listingWatchdog = kListingWatchdog;
  // The transfer queue, uploads, downloads and the drive add their limits here.
};

}  // namespace viewerapp
