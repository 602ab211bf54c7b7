// The recent computers: the last attempt (the Connect fields' next fill), forgetting one, and
// saving the home preferences change by change.
#include <mutex>

#include "viewerapp/home/home_state.h"
#include "viewerapp/session/prefs_store.h"

namespace viewerapp {
namespace {

// The target and key become the last ones and the target goes first among the recents, which
// keep one entry per address key and at most kMaxRecents. The same change for the live copy and
// for the file, whose recents may hold another program's computers.
void rememberIn(zvnHomePrefs& prefs, const zvnRecent& newest) {
  const std::string identity = addrKey(newest.Target);
  prefs.LastTarget = newest.Target;
  prefs.E2EKey = newest.Key;
  std::vector<zvnRecent> recents{newest};
  for (const zvnRecent& recent : prefs.Recents) {
    if (recents.size() >= kMaxRecents) break;
    if (addrKey(recent.Target) != identity) recents.push_back(recent);
  }
  prefs.Recents = std::move(recents);
}

void forgetIn(zvnHomePrefs& prefs, const std::string& target) {
  const std::string identity = addrKey(target);
  std::vector<zvnRecent> recents;
  for (const zvnRecent& recent : prefs.Recents) {
    if (addrKey(recent.Target) != identity) recents.push_back(recent);
  }
  prefs.Recents = std::move(recents);
}

}  // namespace

void zvnHomeState::remember(const std::string& target, const std::string& key) {
  const zvnRecent newest{target, zvnTime::local(services_.clock->wallNow()), key};
  changePrefs(
      [&](zvnHomeFields& f) -> HomePrefsChange {
        rememberIn(f.prefs, newest);
        return [newest](zvnHomePrefs& prefs) { rememberIn(prefs, newest); };
      },
      Save::InBackground);
  // No redraw: the caller's frame is about to be drawn.
}

void zvnHomeState::forgetRecent(const std::string& target) {
  changePrefs(
      [&](zvnHomeFields& f) -> HomePrefsChange {
        forgetIn(f.prefs, target);
        return [target](zvnHomePrefs& prefs) { forgetIn(prefs, target); };
      },
      Save::InBackground);
  invalidate();
}

void zvnHomeState::changePrefs(const std::function<HomePrefsChange(zvnHomeFields&)>& change, Save when) {
  saver_.change([&] {
    std::unique_lock lock(mu_);
    return change(fields_);
  });
  if (when == Save::Now) saver_.saveNow();
  else saver_.saveInBackground();
}

}  // namespace viewerapp
