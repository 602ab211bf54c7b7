// The recent computers: the last attempt (the Connect fields' next fill), a computer that proved
// itself by keying a session, forgetting one, and saving the home preferences.
#include <mutex>

#include "base/stored_file.h"
#include "viewerapp/home/home_state.h"
#include "viewerapp/session/prefs_store.h"

namespace viewerapp {

void zvnHomeState::remember(const std::string& target, const std::string& key) {
  const zvnRecent newest{target, zvnTime::local(services_.clock->wallNow()), key};
  const std::string identity = addrKey(target);
  {
    std::unique_lock lock(mu_);
    zvnHomePrefs& prefs = fields_.prefs;
    prefs.LastTarget = target;
    prefs.E2EKey = key;
    std::vector<zvnRecent> recents{newest};
    for (const zvnRecent& recent : prefs.Recents) {
      if (recents.size() >= kMaxRecents) break;
      if (addrKey(recent.Target) != identity) recents.push_back(recent);
    }
    prefs.Recents = std::move(recents);
  }
  savePrefs();  // no redraw: the caller's frame is about to be drawn
}

void zvnHomeState::forgetRecent(const std::string& target) {
  const std::string identity = addrKey(target);
  {
    std::unique_lock lock(mu_);
    std::vector<zvnRecent> recents;
    for (const zvnRecent& recent : fields_.prefs.Recents) {
      if (addrKey(recent.Target) != identity) recents.push_back(recent);
    }
    fields_.prefs.Recents = std::move(recents);
  }
  savePrefs();
  invalidate();
}

void zvnHomeState::savePrefs() {
  std::lock_guard saving(zvnHomePrefsSaveLock());
  zvnHomePrefs copy;
  {
    std::shared_lock lock(mu_);
    copy = fields_.prefs;
  }
  // A failed save is tried again, whole, by the next.
  if (auto saved = saveZVNHomePrefs(copy, services_.prefsFile); !saved)
    base::reportSaveFailure(base::SavedThing::HomeSettings, base::Error::wrap("home", saved.error()));
}

}  // namespace viewerapp
