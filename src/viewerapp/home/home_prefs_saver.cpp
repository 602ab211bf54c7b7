#include "viewerapp/home/home_prefs_saver.h"

#include <optional>
#include <utility>

#include "base/file_lock.h"
#include "base/files.h"
#include "base/stdlog.h"
#include "base/stored_file.h"
#include "dbg/quiet.h"

namespace viewerapp {

HomePrefsSaver::HomePrefsSaver(std::string path, std::function<zvnHomePrefs()> live)
    : path_(std::move(path)), live_(std::move(live)) {}

HomePrefsSaver::~HomePrefsSaver() {
  // A queued save reads the live copy through this object's owner: it ends first.
  while (!jobs_.waitIdle(std::chrono::seconds(1))) dbg::Quiet("home: waiting for a save of desktop.json to end");
}

void HomePrefsSaver::change(const std::function<HomePrefsChange()>& applyLive) {
  std::lock_guard lock(queueMutex_);
  if (HomePrefsChange change = applyLive()) queue_.push_back(std::move(change));
}

void HomePrefsSaver::saveInBackground() {
  if (auto started = jobs_.request("save", [this] { writeQueued(); }); !started) {
    dbg::Quiet("home: saving desktop.json on this task: %v", started.error());
    writeQueued();
  }
}

void HomePrefsSaver::saveNow() { writeQueued(); }

void HomePrefsSaver::writeQueued() {
  std::lock_guard cycle(fileMutex_);
  std::vector<HomePrefsChange> batch;
  bool whole = false;
  {
    std::lock_guard lock(queueMutex_);
    batch.swap(queue_);
    whole = std::exchange(wholeNext_, false);
  }
  if (batch.empty() && !whole) return;  // an earlier cycle wrote them

  const std::string folder = base::dirName(path_);
  // The lock file lies in the private folder, which must be there first.
  base::Status folderReady = base::makeDirs(base::dirName(folder), 0755);
  if (folderReady) folderReady = base::ensurePrivateDir(folder);
  // Another program runs the same cycle on the same file; without its lock one of the two would
  // write back recents read before the other's write and lose the other's computer.
  std::optional<base::FileLock> shared;
  if (folderReady) {
    auto held = base::FileLock::acquire(path_ + kHomePrefsLockSuffix, {.wait = kHomePrefsLockWait, .ownOnly = true, .waitsEnd = &lockWaitsEnd_});
    if (held) shared.emplace(std::move(*held));
    else base::logf("home: saving desktop.json without the other programs' lock: %v", held.error());
  }

  zvnHomePrefs prefs;
  auto text = base::readStoredFile(path_, kHomePrefsFileRules);
  if (!whole && text && *text && homePrefsDecode(**text)) {
    prefs = decodeZVNHomePrefs(**text);
    for (const HomePrefsChange& change : batch) change(prefs);
  } else {
    // Nothing of the file to build on (none yet, damaged, not ours), or the last write failed:
    // the live copy, which holds every change, whole.
    prefs = live_();
  }
  auto saved = saveZVNHomePrefs(prefs, path_);
  shared.reset();
  if (saved) return;
  {
    std::lock_guard lock(queueMutex_);
    wholeNext_ = true;  // these changes are still only in the live copy
  }
  base::reportSaveFailure(base::SavedThing::HomeSettings, base::Error::wrap("home", saved.error()));
}

}  // namespace viewerapp
