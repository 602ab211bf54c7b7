// wingeom::Store: the remembered geometry of named windows, read once from "windows.json" and
// written back by Flush. Nothing here returns an error: a file that is missing, unreadable (a
// link, a FIFO, too large) or undecodable counts as empty, and Flush keeps such a file as
// "windows.json.bad" before it writes. A failed write leaves the old file in place and is reported
// through base::reportSaveFailure (the log, and a notice the window shows once).
//
//   wingeom::Store& store = wingeom::processStore();   // "ZVN/windows.json" in the config folder
//   store.Put("viewer", {.W = 1040, .H = 680, .Mode = "windowed"});
//   store.PutFrame("viewer", frame);
//   store.Flush();                                     // when the window goes away
//
// Flush rewrites only the names this process changed and keeps every other name as the file
// holds it at that moment, so several processes share one file. A reset (Reset) forgets
// everything and makes Get find nothing for the rest of the process, while Put and Flush go on
// working: the geometry of the reset run is what the next start finds.
//
// Thread-safe. mutex_ guards the records, the valid-at-load set, the dirty state and the cached
// path, for the whole of each operation (file reads and writes included); resetMutex_ guards the
// reset flag. The two are never held together: the flag is read before mutex_ is taken.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "wingeom/geometry.h"
#include "wingeom/rect.h"

namespace wingeom {

// The one name under which desk windows record their geometry.
inline constexpr std::string_view kViewerName = "viewer";

// "ZVN/windows.json" in the user's configuration folder ("ZVN" relative to the current folder
// when that folder is unknown); creates the folder "ZVN" (0755, with parents), ignoring failure.
std::string windowsFilePath();

class Store {
 public:
  // Works out the file's path; called when the path is needed, creating its folder as it goes.
  using PathSource = std::function<std::string()>;

  explicit Store(PathSource path = windowsFilePath);
  // A store over one file; its folder is made (0755) when the path is worked out.
  static PathSource atPath(std::string path);

  // The record of the name when it is there and Valid; nothing after a reset.
  std::optional<Geometry> Get(std::string_view name);
  // This run started without a usable record of the name: a reset was requested, or the file
  // held no Valid record of it when it was loaded (or the store was forgotten since).
  bool Fresh(std::string_view name);
  // Stores a window's size and mode; a maximised or full-screen window keeps its windowed size
  // on record, a record without a frame keeps the stored frame. Does not write the file.
  void Put(std::string_view name, Geometry record);
  // Stores the outer frame of a window that already has a record. Does not write the file.
  void PutFrame(std::string_view name, const Rect& frame);
  // Writes the changed records through "<path>.<pid>.tmp" and a rename.
  void Flush();
  // Empties the store and deletes the file.
  void Forget();
  // Sets the reset flag for good, then forgets.
  void Reset();
  bool Requested() const;
  // Whether the window should open maximised: on a first start (no valid record) or when its
  // remembered frame cannot be reached on these screens; never after a reset.
  bool OpenMaximized(std::string_view name, std::span<const Rect> screens);

 private:
  void loadLocked();
  void markDirtyLocked(std::string_view name);
  base::Status flushLocked();

  const PathSource pathSource_;

  mutable std::mutex mutex_;
  bool loaded_ = false;                          // guarded by mutex_
  Records records_;                              // guarded by mutex_
  std::map<std::string, bool, std::less<>> validAtLoad_;  // guarded by mutex_
  bool dirty_ = false;                           // guarded by mutex_
  std::set<std::string, std::less<>> dirtyNames_;  // guarded by mutex_
  std::optional<std::string> cachedPath_;        // guarded by mutex_

  mutable std::mutex resetMutex_;
  bool resetRequested_ = false;  // guarded by resetMutex_
};

// The store of this process, over windowsFilePath().
Store& processStore();

}  // namespace wingeom
