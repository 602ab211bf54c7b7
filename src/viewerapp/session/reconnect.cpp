// The reconnect schedule after a drop: 15 attempts, waiting 2, 3, 4, 5, 5, 8, 8, 10, 10, 12, 15,
// 15, 20, 20 and 20 s before each. The loop stops silently when the session is ended for good or
// has a link again (a connect by hand), says "reconnected" when an attempt brings a link, and
// gives up after the last attempt. At most one loop runs per session.
//
// Every drop starts the schedule from its first wait, however briefly the link was back: a host
// that drops a session now and then is redialled 2 s after each drop, for as long as it answers.
#include "base/task.h"
#include "viewerapp/session/app.h"

namespace viewerapp {

bool App::reconnectWait(base::SteadyTime until) {
  std::unique_lock lock(mu);
  // The loop itself answers the drops that happen from here on.
  link_.droppedDuringLoop = false;
  const auto over = [this] { return link_.manualDisconnect || link_.cli != nullptr; };
  clock_.waitUntil(lock, reconnectWake_, until, {}, over);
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
    if (link_.reconnecting) {
      link_.droppedDuringLoop = true;
      return;
    }
    link_.reconnecting = true;
  }
  bool gaveUp = true;
  for (size_t step = 0; step < kReconnectSchedule.size(); ++step) {
    const base::SteadyTime until = clock_.now() + kReconnectSchedule[step];
    quietf("reconnect: waiting %s before attempt %d", base::formatDuration(kReconnectSchedule[step]), step + 1);
    if (!reconnectWait(until)) {
      gaveUp = false;
      break;
    }
    std::string why;
    {
      std::lock_guard lock(mu);
      why = link_.dropWords;
    }
    logf("auto-reconnecting…");
    quietf("auto-reconnect: attempt");
    connect(why);  // the attempt shows why it runs: the drop's words, not only "connecting…"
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
    link_.reconnecting = false;
    // The link that just came back dropped before this loop let go: that drop found the loop
    // running and left the reconnect to it.
    again = link_.droppedDuringLoop && !link_.manualDisconnect && link_.cli == nullptr;
    link_.droppedDuringLoop = false;
  }
  invalidate();
  if (again) startReconnectLoop();
}

}  // namespace viewerapp
