// The saves still queued or under way when the process is about to end (the last window got its
// destroy event): every one reaches its file before the process ends, all of them within one
// budget that fits inside the bound on the process's end.
//
//   const auto destroyedAt = std::chrono::steady_clock::now();
//   endLastLockWaits({&prefs, home, &xfers}, destroyedAt);  // at once: the lock waits run beside the clean-up
//   ... the clean-up, which flushes the transfers file ...
//   (void)writeLastSaves({&prefs, home, &xfers}, destroyedAt);
//   exit(0);
//
// A save that waits for another program's lock file waits until kLastLockWaits after the destroy
// event at most (not its own full wait), then writes without the lock, as a save does whose
// wait runs out during the run. Any thread.
#pragma once

#include <chrono>
#include <string>

namespace viewerapp {

class PrefsStore;
class xferSaver;
class zvnHomeState;

// The waits for another program's lock end this soon after the destroy event…
inline constexpr auto kLastLockWaits = std::chrono::seconds(1);
// …and the writes are done by this time: the process ends well before its 3 s backstop.
inline constexpr auto kLastSavesWritten = std::chrono::milliseconds(2500);

// The savers of the process; any may be absent.
struct LastSavers {
  PrefsStore* prefs = nullptr;
  zvnHomeState* home = nullptr;
  xferSaver* xfers = nullptr;  // the transfers file: interrupted rows for the next start's resume offer
};

void endLastLockWaits(const LastSavers& savers, std::chrono::steady_clock::time_point destroyedAt);
// Waits for them until kLastSavesWritten after the destroy event at most (the transfers file:
// until its pending rows are written, which no lock wait holds up any more); "" when all are
// written, else which are not.
std::string writeLastSaves(const LastSavers& savers, std::chrono::steady_clock::time_point destroyedAt);

}  // namespace viewerapp
