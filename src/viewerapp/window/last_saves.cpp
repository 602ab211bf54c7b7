/*
 * Carries out the last saves in two calls that count from the same destroy time. The first
 * shortens the lock waits; the second waits for the preferences, then the home state, against one
 * shared deadline, and flushes the transfers last.
 */
#include "viewerapp/window/last_saves.h"

#include "base/clock.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/home/home_state.h"
#include "viewerapp/session/prefs_store.h"

namespace viewerapp {

void endLastLockWaits(const LastSavers& savers, std::chrono::steady_clock::time_point destroyedAt) {
  if (savers.prefs != nullptr) savers.prefs->endLockWaitsBy(destroyedAt + kLastLockWaits);
  if (savers.home != nullptr) savers.home->endLockWaitsBy(destroyedAt + kLastLockWaits);
  if (savers.xfers != nullptr) savers.xfers->endLockWaitsBy(destroyedAt + kLastLockWaits);
}

std::string writeLastSaves(const LastSavers& savers, std::chrono::steady_clock::time_point destroyedAt) {
  const auto by = destroyedAt + kLastSavesWritten;
  std::string unwritten;
  if (savers.prefs != nullptr && !savers.prefs->finishSaves(by)) unwritten = "preferences";
  if (savers.home != nullptr) {
    // The home state gets only what is left of the budget: if it is reached 1.8 s after the
    // destroy event, 0.7 s remain. Past the deadline the wait is zero, not negative.
    const auto now = std::chrono::steady_clock::now();
    if (!savers.home->waitForSaves(by > now ? base::Duration(by - now) : base::Duration::zero()))
      unwritten += unwritten.empty() ? "desktop.json" : ", desktop.json";
  }
  // Rows handed in since the clean-up's flush (a transfer that ended late); its lock wait is over.
  if (savers.xfers != nullptr) savers.xfers->flush();
  return unwritten;
}

}  // namespace viewerapp
