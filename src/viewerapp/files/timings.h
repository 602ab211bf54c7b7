// The time limits and intervals of the files work, in one table. Every timer of the files object
// runs on the session's scheduler and every wait on the session's clock, so a test that hands
// the session a scaled or manual clock (and the scheduler on it) runs these in its own time, and
// a test that wants them shorter passes its own fileTimings to Files.
#pragma once

#include <array>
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
// The drive answers a file's attributes from its cache this long: the burst of lookups a program
// makes after listing a folder costs no round trips, and a change on the host shows soon.
inline constexpr auto kDriveAttrCache = std::chrono::seconds(1);
// The volume's size and free space are asked for at most once in this time.
inline constexpr auto kDriveVolumeCache = std::chrono::seconds(5);
// A new drive is opened in the file manager this long after its mount began, once the kernel
// has had time to finish the mount.
inline constexpr auto kDriveOpenDelay = std::chrono::milliseconds(600);
// fusermount gets this long to unmount; a drive still in use is then detached lazily.
inline constexpr auto kDriveUnmountLimit = std::chrono::seconds(5);
// After the unmount the mount task's loop gets this long to end before the files object lets it
// finish on its own (a program may hold a file of a lazily detached drive open for longer).
inline constexpr auto kDriveLoopEndWait = std::chrono::seconds(2);

// [SECTION] The transfer queue
// A run waits this long for the host to accept the session before it fails its row; the host's
// consent prompt stays up for a minute, so a person who answers it is always in time.
inline constexpr auto kAcceptWait = std::chrono::seconds(75);
// How often that wait looks at the session's state.
inline constexpr auto kAcceptPoll = std::chrono::milliseconds(50);
// A run that its link could not carry on (a send failed, the session is not live) is tried again
// after this pause, so that a link about to end or recover is not asked over and over.
inline constexpr auto kWorkerIdle = std::chrono::milliseconds(500);
// Progress asks for a redraw (and samples the speed) at most once in this time, for all rows.
inline constexpr auto kProgressRedrawEvery = std::chrono::milliseconds(100);

// [SECTION] Uploads
// An uploaded file waits this long for the host's verdict before the viewer looks at the remote
// file's size itself.
inline constexpr auto kVerdictWait = std::chrono::seconds(30);

// [SECTION] Downloads
// A download request the host has not begun to answer in this time fails its row (resumable).
inline constexpr auto kDownloadBeginWait = std::chrono::seconds(30);
// A download the host began and then sent nothing of for this long is stopped (resumable): the
// host sends a file as fast as the link takes it, so a minute of silence is a host that stopped.
inline constexpr auto kDownloadIdleLimit = std::chrono::seconds(60);
// The pauses before the second and the third request of a download the host refused because it
// had not accepted the session yet.
inline constexpr auto kNotAcceptedRetryFirst = std::chrono::milliseconds(500);
inline constexpr auto kNotAcceptedRetrySecond = std::chrono::seconds(1);

// [SECTION] Batches
// A copy downloaded to be opened is looked at this often; it opens once its row is done.
inline constexpr auto kOpenCopyPoll = std::chrono::milliseconds(200);

// [SECTION] Moves
// After asking the host to delete a moved original, the viewer looks whether it has gone after
// each of these pauses (15.75 s in all: a large folder takes the host a while); still there after
// the last, the item is reported as copied, not moved.
inline constexpr std::array<base::Duration, 6> kMoveDeleteChecks = {
    std::chrono::milliseconds(250), std::chrono::milliseconds(500), std::chrono::seconds(1),
    std::chrono::seconds(2),        std::chrono::seconds(4),        std::chrono::seconds(8)};

struct fileTimings {
  base::Duration fsxCallLimit = kFsxCallLimit;
  base::Duration fsxLinkCheck = kFsxLinkCheck;
  base::Duration fsxLogEvery = kFsxLogEvery;
  base::Duration listingWatchdog = kListingWatchdog;
  base::Duration driveAttrCache = kDriveAttrCache;
  base::Duration driveVolumeCache = kDriveVolumeCache;
  base::Duration driveOpenDelay = kDriveOpenDelay;
  base::Duration driveUnmountLimit = kDriveUnmountLimit;
  base::Duration driveLoopEndWait = kDriveLoopEndWait;
  base::Duration acceptWait = kAcceptWait;
  base::Duration acceptPoll = kAcceptPoll;
  base::Duration workerIdle = kWorkerIdle;
  base::Duration progressRedrawEvery = kProgressRedrawEvery;
  base::Duration verdictWait = kVerdictWait;
  base::Duration downloadBeginWait = kDownloadBeginWait;
  base::Duration downloadIdleLimit = kDownloadIdleLimit;
  base::Duration notAcceptedRetryFirst = kNotAcceptedRetryFirst;
  base::Duration notAcceptedRetrySecond = kNotAcceptedRetrySecond;
  base::Duration openCopyPoll = kOpenCopyPoll;
  std::array<base::Duration, 6> moveDeleteChecks = kMoveDeleteChecks;
};

}  // namespace viewerapp
