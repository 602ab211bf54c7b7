// The reconnect schedule after a drop: 15 attempts, waiting 2, 3, 4, 5, 5, 8, 8, 10, 10, 12, 15,
// 15, 20, 20 and 20 s before each. The loop stops silently when the session is ended for good or
// has a link again (a connect by hand), says "reconnected" when an attempt brings a link, and
// gives up after the last attempt. At most one loop runs per session.
#include "base/task.h"
#include "viewerapp/session/app.h"

namespace viewerapp {

bool App::reconnectWait(base::Duration wait) {
  std::unique_lock lock(mu);
  // The loop itself answers the drops that happen from here on.
  droppedDuringLoop_ = false;
  const auto over = [this] { return manualDisconnect_ || cli_ != nullptr; };
  clock_.waitFor(lock, reconnectWake_, wait, {}, over);
  return !over();
}

void App::startReconnectLoop() {
  if (auto started = base::go("reconnect", [self = shared_from_this()] { self->reconnectLoop(); }); !started) {
    logf("auto-reconnect could not start — connect manually: %v", started.error());
    quietf("auto-reconnect: not started: %v", started.error());
  }
}

void App::reconnectLoop() {
  {
    std::lock_guard lock(mu);
    if (reconnecting_) {
      droppedDuringLoop_ = true;
      return;
    }
    reconnecting_ = true;
  }
  bool gaveUp = true;
  for (const auto wait : kReconnectSchedule) {
    if (!reconnectWait(wait)) {
      gaveUp = false;
      break;
    }
    logf("auto-reconnecting…");
    quietf("auto-reconnect: attempt");
    connect();
    if (currentLink()) {
      logf("reconnected");
      quietf("auto-reconnect: reconnected");
      gaveUp = false;
      break;
    }
  }
  if (gaveUp) {
    logf("auto-reconnect gave up — connect manually when the machine is back");
    quietf("auto-reconnect: gave up");
  }
  bool again;
  {
    std::lock_guard lock(mu);
    reconnecting_ = false;
    // The link that just came back dropped before this loop let go: that drop found the loop
    // running and left the reconnect to it.
    again = droppedDuringLoop_ && !manualDisconnect_ && cli_ == nullptr;
    droppedDuringLoop_ = false;
  }
  invalidate();
  if (again) startReconnectLoop();
}

}  // namespace viewerapp
