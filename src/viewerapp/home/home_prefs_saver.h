// Saves the home preferences ("desktop.json") change by change: each change is made to the live
// copy at once and queued, and the queued changes are applied, in order, to the file as it stands
// when they are written, under a lock file ("desktop.json.lock") that every viewer program on the
// folder takes. So two programs on one configuration folder keep each other's recent computers,
// and the last target is the last one typed in either.
//
//   saver.change([&]() -> HomePrefsChange {
//     state.update(...);                                  // the live copy, under its own lock
//     return [target](zvnHomePrefs& p) { forget(p, target); };  // the same change, for the file
//   });
//   saver.saveInBackground();  // the window's task: written on the saver's task
//   saver.saveNow();           // a task of its own (the portal account): written before it returns
//
// A file that cannot be read as preferences (missing, damaged, not ours) takes the live copy
// whole, as does the save after a failed write, so nothing the live copy holds is lost.
//
// Threads: any. queueMutex_ guards queue_ and wholeNext_ and is taken before the live copy's own
// lock inside change() (so the file takes changes in the order the live copy did); it is never held
// across I/O. fileMutex_ is held across one write cycle (read, merge, write), so this process's
// cycles take turns. The background task (jobs_) uses this object: the destructor waits for it.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/file_lock.h"
#include "base/task.h"
#include "viewerapp/home/home_prefs.h"

namespace viewerapp {

inline constexpr const char* kHomePrefsLockSuffix = ".lock";
// How long another program's hold on the lock file is waited for: a cycle takes milliseconds.
// One held longer (a program stopped mid-save) does not stop the save, which goes on without it.
inline constexpr base::Duration kHomePrefsLockWait = std::chrono::seconds(2);

// One change of the stored preferences; null for none.
using HomePrefsChange = std::function<void(zvnHomePrefs&)>;

class HomePrefsSaver {
 public:
  // path: the file; live: a copy of the live preferences (taken under their lock).
  HomePrefsSaver(std::string path, std::function<zvnHomePrefs()> live);
  ~HomePrefsSaver();
  HomePrefsSaver(const HomePrefsSaver&) = delete;
  HomePrefsSaver& operator=(const HomePrefsSaver&) = delete;

  // Runs applyLive, which changes the live copy and returns the same change for the file (or
  // null), and queues that change, in one step.
  void change(const std::function<HomePrefsChange()>& applyLive);
  // Writes what is queued on the saver's task; without a task, on the caller's.
  void saveInBackground();
  // Writes what is queued on the caller's task, after any cycle already running.
  void saveNow();
  // Waits until the queued changes are written, at most `limit`; true when idle.
  bool waitIdle(base::Duration limit) const { return jobs_.waitIdle(limit); }
  // The process is about to end: from now on every wait for the other programs' lock file (the
  // one under way included) ends by `end` at the latest, and the save goes on without it.
  void endLockWaitsBy(std::chrono::steady_clock::time_point end) { lockWaitsEnd_.store(end); }

 private:
  void writeQueued();

  const std::string path_;
  const std::function<zvnHomePrefs()> live_;

  std::mutex queueMutex_;
  std::vector<HomePrefsChange> queue_;  // (queueMutex_) changes not yet written, oldest first
  bool wholeNext_ = false;              // (queueMutex_) the last write failed: the next writes the live copy
  std::mutex fileMutex_;                // held across one write cycle
  base::LockWaitsEnd lockWaitsEnd_{base::kNoLockWaitsEnd};
  base::CoalescedJobs jobs_{"home-prefs-save"};  // last: its waiting body uses the members above
};

}  // namespace viewerapp
