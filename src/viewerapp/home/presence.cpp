// The presence watch of the saved device IDs: while the Connect page is shown, one task holds a
// presence subscription on the relay for the recents' IDs and stores each online map it hands
// over; when the relay cannot be reached it asks once for all IDs in one request, then tries
// again after timings.watchRetry.
//
// Threads: startWatch, stopWatch and followPresence run on the window's task; the watch runs on
// a task of the state. Its stop signal (watchStop) is taken out under mu_ and closed exactly
// once, after the lock, by stopWatch; the state's own end stops the task too (the task's token), without touching
// watchStop. A stopped task may still store the map it was handing over at that instant once.
#include <set>
#include <utility>

#include "base/text.h"
#include "dbg/quiet.h"
#include "relay/device_id.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {

std::vector<std::string> presenceIDs(const std::vector<zvnRecent>& recents) {
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const zvnRecent& recent : recents) {
    if (ids.size() >= kMaxWatchedIDs) break;
    if (!isZVNID(recent.Target)) continue;
    std::string id = relay::NormalizeID(recent.Target);
    if (seen.insert(id).second) ids.push_back(std::move(id));
  }
  return ids;
}

void zvnHomeState::startWatch(std::vector<std::string> ids) {
  stopWatch();
  if (ids.empty()) return;
  auto stop = std::make_shared<std::stop_source>();
  update([&](zvnHomeFields& f) {
    f.watchStop = stop;
    f.watchKey = base::join(ids, ",");
  });
  auto started = spawn("presence-watch", [this, ids = std::move(ids), stop](std::stop_token ending) {
    // Either the watch's own signal or the state's end stops this task.
    std::stop_source both;
    std::stop_callback onWatchStop(stop->get_token(), [&both] { both.request_stop(); });
    std::stop_callback onEnd(ending, [&both] { both.request_stop(); });
    watchLoop(ids, both.get_token());
  });
  if (!started) {
    dbg::Quiet("home: presence watch not started: %v", started.error());
    // No task follows the IDs: clear the key so a later frame tries again.
    update([&](zvnHomeFields& f) {
      if (f.watchStop == stop) {
        f.watchStop.reset();
        f.watchKey.clear();
      }
    });
  }
}

void zvnHomeState::stopWatch() {
  std::shared_ptr<std::stop_source> stop;
  update([&](zvnHomeFields& f) {
    stop = std::move(f.watchStop);
    f.watchStop.reset();
    f.watchKey.clear();
  });
  // Taken out under the lock, so closed exactly once; closed after it, because closing runs the
  // watch's stop callbacks (its relay connection is shut at once).
  if (stop) stop->request_stop();
}

void zvnHomeState::watchLoop(const std::vector<std::string>& ids, std::stop_token stop) {
  base::Clock& clock = *services_.clock;
  const auto store = [this, &clock](PresenceMap online) {
    const base::WallTime at = clock.wallNow();
    update([&](zvnHomeFields& f) {
      f.recentOnline = std::move(online);
      f.presenceAt = at;
    });
    invalidate();
  };
  while (!stop.stop_requested()) {
    const base::Status watched = services_.relayWatch(ids, stop, store);
    if (stop.stop_requested()) return;
    if (!watched) {
      dbg::Quiet("home: presence watch ended: %v", watched.error());
      base::Result<PresenceMap> probed = services_.relayProbeMany(ids, stop);
      if (stop.stop_requested()) return;
      if (probed) {
        store(std::move(*probed));
      } else {
        dbg::Quiet("home: presence probe failed: %v", probed.error());
      }
    }
    if (!clock.sleepFor(services_.timings.watchRetry, stop)) return;
  }
}

// Step of the frame: the watch follows the recents' IDs while Connect is shown and stops on any
// other page.
void zvnHome::followPresence() {
  if (section != kSectionConnect) {
    if (!fs.watchKey.empty()) state->stopWatch();
    return;
  }
  std::vector<std::string> ids = presenceIDs(fs.prefs.Recents);
  if (base::join(ids, ",") != fs.watchKey) state->startWatch(std::move(ids));
}

}  // namespace viewerapp
