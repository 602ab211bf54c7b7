// Where the preferences live and how they are read and saved.
//
// One PrefsStore per process (process()); tests make their own over a temporary file and a fake
// credential store. Reads never fail: a missing, unreadable or malformed file reads as the
// built-in defaults, a member of the wrong type is passed over. Every save is a read-modify-write
// under the preferences lock: the secret members go to the credential item, the rest replaces the
// file atomically (mode 0600).
//
// A save never silently loses content it could not read: before the first write that would drop
// undecodable content, the file is kept as "qvr-viewer-prefs.json.bad", or ".bad.1" and on when
// earlier copies are there (and the credential item is kept aside likewise); a file or item that
// is there but is no readable regular file (a link, a FIFO, one over the size cap) is moved aside
// whole. When that fails, or a passing fault stops
// the read, it is left alone and the save fails. Every failed save is also reported
// (base::reportSaveFailure: the log, and a notice the window shows once per kind).
//
//   store.savePrefsField([](Prefs& p) { p.railFolded = true; });
//
// Background saves of the store run on one task of its own (saveInBackground), one after another;
// the setters of the process-wide services save there, so a setting changed on the window's task
// shows at once and never waits for the file.
//
// Several viewer programs may share the files. Every save re-reads the stored record and applies
// only its own change to it, under a lock that other programs take as well (the lock file
// "qvr-viewer-prefs.json.lock" beside the file), so neither program writes back a record read
// before the other's write: each keeps the other's keys, grants and book entries.
//
// A file found damaged or missing at a save (set aside, deleted while the program runs) is written
// again from what the program holds: the record as it last read or wrote it, under whatever of the
// file still decodes, with that save's change. Every write stamps the parts it changes in one
// order all programs share (WriteOrder, kept in the file); at each save a program compares the
// stamps of the parts it wrote itself with the file's: where the file holds an older value (it
// was written again from another program's older copy) its own goes back, where it holds a newer
// one that stays and the part is no longer this program's. So no program loses its remembered
// folders, window size, pane layout, book entries or settings to a damaged file, and a newer
// value is never replaced by an older one. The first save of a new user has nothing to build on
// and writes the defaults with its change.
//
// Threads: any task may load. lockForUpdate() is held for the whole read-modify-write of every
// save (also by the key store and the recent-host book); a session's mutex is never held with it,
// and only a save's failure or a file kept aside is logged under it. The UI scale, language,
// book-name and nickname caches are published atomically (or under cacheMutex_, never held across
// I/O); their first-use loads run once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/file_lock.h"
#include "base/result.h"
#include "base/stored_file.h"
#include "base/task.h"
#include "platform/credential_store.h"
#include "viewerapp/session/prefs.h"
#include "viewerapp/session/prefs_write_order.h"

namespace viewerapp {

inline constexpr const char* kPrefsFileName = "qvr-viewer-prefs.json";
inline constexpr const char* kPrefsTempPrefix = ".zvn-prefs-";
inline constexpr const char* kBadCopySuffix = ".bad";
// The preferences file is read as a regular file of at most kMaxPrefsBytes.
inline constexpr base::StoredFileRules kPrefsFileRules{.maxBytes = kMaxPrefsBytes};
// The lock file beside the preferences file ("<path>.lock") that every viewer program takes for
// one read-modify-write of the stored record (file and credential item together), and how long
// another program holding it is waited for: a cycle takes milliseconds.
inline constexpr const char* kPrefsLockSuffix = ".lock";
inline constexpr base::Duration kPrefsLockWait = std::chrono::seconds(2);
// Updates of one program served by one hold of the lock file before the other programs' turn: a
// few cycles of milliseconds each, far below the wait of the programs that wait for it.
inline constexpr int kMaxUpdatesPerFileLock = 8;

using SaveFailureReporter = std::function<void(base::SavedThing, const base::Error&)>;

// The user's configuration folder joined with the file name; $TMPDIR (else "/tmp") when that
// folder is unknown. The folder is not created.
std::string prefsPath();

// Writes bytes through a temporary ".zvn-prefs-*" file (0600) in the same folder and renames it
// over path; returns the first failure, never leaves the temporary file behind.
base::Status replacePrefsFile(const std::string& path, std::string_view bytes);

// Dock modes of the session menus.
enum class DockMode { Auto = 0, Bar = 1, Side = 2 };
inline constexpr std::array<const char*, 5> kMenuNames{"screen", "files", "tunnel", "chat", "drive"};

// Theme modes handed to the theme component.
inline constexpr int kThemeDark = 0;
inline constexpr int kThemeLight = 1;

// The key both sides of a name look-up use, and the home's recent computers are told apart by:
// the target's entry name (targetEntryName: the host part, with a port other than the default
// joined on) in lower case.
std::string addrKey(std::string_view target);

struct PrefsStoreOptions {
  std::string path;                                         // the preferences file
  std::shared_ptr<platform::CredentialStore> credentials;   // the secret members' item
  std::function<void(bool)> setQuiet;                       // default: dbg::SetQuiet
  std::function<bool(const std::string&)> isDirectory;      // default: base::isDirectory
  SaveFailureReporter reportSaveFailure;                    // default: base::reportSaveFailure
  const base::Clock* clock = nullptr;                        // stamps writes; default: base::systemClock()
};

class PrefsStore;

// Held for one read-modify-write of the stored record (PrefsStore::lockForUpdate): the process's
// preferences lock, then the lock file that other viewer programs take. A lock file that cannot
// be had (another program holds it past kPrefsLockWait, or what is there is no file of ours)
// does not stop the save, which goes on under the process's lock alone; the release logs why,
// once both locks are let go. Owned by the thread that took it.
//
// While another update of this process waits for its turn, the release passes the lock file on
// to it instead of letting it go (kMaxUpdatesPerFileLock in a row at most): under load every
// hand-over of the lock file between programs costs a wake-up of the other program, and a
// program whose window and background saves come together would otherwise pay one per save.
class PrefsUpdateLock {
 public:
  ~PrefsUpdateLock();
  PrefsUpdateLock(const PrefsUpdateLock&) = delete;
  PrefsUpdateLock& operator=(const PrefsUpdateLock&) = delete;

 private:
  friend class PrefsStore;
  PrefsUpdateLock(PrefsStore& store, std::unique_lock<std::mutex> inProcess,
                  base::Result<std::unique_ptr<base::FileLock>> acrossPrograms);

  PrefsStore& store_;
  std::unique_lock<std::mutex> inProcess_;
  std::unique_ptr<base::FileLock> acrossPrograms_;
  std::optional<base::Error> missed_;  // why the lock file was not had
};

// What one save read, for its write (PrefsStore::readPrefsForUpdate, writePrefsLocked).
struct SaveCycle {
  Prefs read;                         // the record handed to the save
  WriteOrder order;                   // the stamps of its parts
  uint64_t update = 0;                // the lockForUpdate() hold it was read under
  // Read under the other programs' lock too, so still what the write replaces within that hold:
  bool fileWhole = false;     // the file was there and decoded whole (nothing of it to keep aside)
  bool secretsWhole = false;  // the credential item was absent or decoded whole
};

class PrefsStore {
 public:
  explicit PrefsStore(PrefsStoreOptions options);
  // Waits for the background saves, which use the store.
  ~PrefsStore();
  PrefsStore(const PrefsStore&) = delete;
  PrefsStore& operator=(const PrefsStore&) = delete;

  // The process's store: prefsPath() and the user's credential store.
  static PrefsStore& process();

  const std::string& path() const { return path_; }

  // [SECTION] File and record
  // The effective record: defaults, the stored file and item, then the load-time moves ("menuDock"
  // becomes "menuDocks" {"screen": ...} when that is absent; a "localPath" that is not an existing
  // folder is cleared). The moves change only the returned record.
  Prefs loadPrefs() const;
  // The stored record (defaults for absent keys, the file, the credential item) without the moves.
  Prefs readPrefsRaw() const;
  // Caller holds `held` (lockForUpdate()). The record a save changes and then writes back with
  // writePrefsLocked: the stored record; when the file is damaged or missing, the record as this
  // program last read or wrote it under what of the file still decodes (the secret members are
  // the credential item's, as always); either way with the parts this program wrote put back
  // where the file holds an older value of them.
  Prefs readPrefsForUpdate(const PrefsUpdateLock& held);
  // Caller holds lockForUpdate(). Writes the secret members to the credential item and the rest to
  // the file; returns the first failure, which is reported as well (callers of this layer drop it).
  base::Status writePrefsLocked(const Prefs& prefs);
  // Applies change to the stored record under the preferences lock and writes it back.
  base::Status savePrefsField(const std::function<void(Prefs&)>& change);
  // Writes what a session changed in its copy since `base` (the copy as it last wrote or loaded
  // it) into the stored record (see mergeSessionChanges).
  base::Status saveWholeCopy(const Prefs& sessionCopy, const Prefs& base);
  // The preferences lock of this process and of the other programs on the same file, held from
  // the re-read of the stored record to its write (see PrefsUpdateLock).
  [[nodiscard]] PrefsUpdateLock lockForUpdate();

  // [SECTION] Saves in the background
  // Runs a save (or other preference work) on the store's one background task; nothing waits
  // for it. Work under a key already waiting replaces that, so a flood of messages that each ask
  // for a save costs one task and one more save. When no task can start, the work runs on the
  // caller's task instead, so nothing is lost.
  void saveInBackground(std::string key, std::function<void()> work);
  // Waits until the background saves asked for so far are written, at most `limit`.
  bool waitForSaves(base::Duration limit) const { return saves_.waitIdle(limit); }

  // [SECTION] The end of the process
  // From now on every wait for the other programs' lock file (the one under way included) ends
  // by `end` at the latest; a save that has not had the lock by then is written without it, as
  // one whose wait runs out during the run.
  void endLockWaitsBy(std::chrono::steady_clock::time_point end) { lockWaitsEnd_.store(end); }
  // Waits until `by` at the latest for the background saves and for every read-modify-write under
  // way on any task (the recent-host book, a key) to be written; true when all are.
  bool finishSaves(std::chrono::steady_clock::time_point by) const;
  // The read-modify-writes asked for on any task and not yet let go (waiting their turn or holding).
  int updatesUnderway() const { return updatesUnderway_.load(); }

  // [SECTION] Process-wide preference services
  // Each setter takes effect in memory at once (what the next frame reads) and saves on the
  // background task: a window that changes a setting never waits for the file or for another
  // program's lock. Saves of one setting keep their order, the latest value last.
  double currentUIScale();  // effective: 1..1.6, automatic gives 1
  bool uiScaleAuto();
  void setUIScale(double stored);  // 0 = automatic; stored as given, not clamped

  std::string currentLang();
  void setLang(std::string_view code);  // an unknown code becomes "en"

  std::array<DockMode, 5> currentMenuDocks() const;  // screen, files, tunnel, chat, drive
  void setMenuDock(int menuIndex, DockMode mode);    // an index outside 0..4 does nothing

  void ApplyQuietLogPref();
  void setQuietLog(bool on);
  void setRailFolded(bool folded);

  // From the old "homeDark"/"dark" flags of the file itself: kThemeDark, kThemeLight or nothing.
  std::optional<int> legacyViewerTheme() const;

  // The book's name for a target, or "".
  std::string hostNickname(std::string_view target);
  void dropBookNameCache();

  // The stored "nicks", from a copy cached on first use (nicknames.h reads and writes them).
  std::shared_ptr<const TextMap> nickMap();
  // The next nickMap() reads the file again.
  void invalidateNicks();
  // Applies change to the cached nicknames at once and to the stored "nicks" in the background
  // (saveKey names the entries it changes: a later change of the same entries replaces one that
  // has not begun).
  void changeNicks(const std::string& saveKey, std::function<void(TextMap&)> change);

 private:
  base::Status keepUndecodableFile();
  base::Status keepUndecodableSecrets();
  base::Status reportFailure(base::SavedThing thing, const base::Error& error);
  void loadUIScaleOnce();
  void loadLangOnce();
  // True when the item is absent or decoded whole.
  bool readSecretsInto(Prefs& prefs) const;
  struct KnownRecord {
    Prefs record;      // without the secret members
    WriteOrder order;  // the stamps of its parts
  };
  std::optional<KnownRecord> knownRecord() const;
  void setKnown(const Prefs& record, const WriteOrder& order) const;

  const std::string path_;
  const std::shared_ptr<platform::CredentialStore> credentials_;
  const std::function<void(bool)> setQuiet_;
  const std::function<bool(const std::string&)> isDirectory_;
  const SaveFailureReporter reportSaveFailure_;
  const base::Clock& clock_;

  friend class PrefsUpdateLock;
  std::mutex prefsMutex_;  // this process's part of lockForUpdate()
  base::LockWaitsEnd lockWaitsEnd_{base::kNoLockWaitsEnd};
  std::atomic<int> updatesUnderway_{0};  // lockForUpdate() callers, from the call to the release
  uint64_t updates_ = 0;                 // (prefsMutex_) lockForUpdate() holds so far
  // (prefsMutex_) The lock file, passed from one update of this process to the next that waits
  // for prefsMutex_ (see PrefsUpdateLock), and how many updates it has served since it was taken.
  std::unique_ptr<base::FileLock> passedFileLock_;
  int updatesInFileLock_ = 0;

  std::once_flag uiScaleLoaded_;
  std::atomic<double> storedScale_{0};
  std::atomic<double> effectiveScale_{1};

  std::once_flag langLoaded_;
  std::mutex cacheMutex_;  // guards lang_, bookNames_ and nicks_ (pointer swaps only)
  std::string lang_;
  std::shared_ptr<const std::map<std::string, std::string>> bookNames_;
  std::shared_ptr<const TextMap> nicks_;
  uint64_t nicksGeneration_ = 0;  // counts drops of nicks_

  // What this program holds of the stored record, for a save that finds the file damaged or missing.
  mutable std::mutex knownMutex_;             // guards known_ alone; never held across I/O
  mutable std::optional<KnownRecord> known_;  // (knownMutex_) as last read or written
  WriteOrder own_;                   // (prefsMutex_) the parts whose stored value this program wrote, with their stamps
  std::optional<SaveCycle> cycle_;   // (prefsMutex_) what the running save read

  base::CoalescedJobs saves_{"prefs-save"};  // last: its waiting bodies may use the members above
};

// The effective UI scale of a stored value: below 1 (automatic included) gives 1, above 1.6 gives 1.6.
double effectiveUIScale(double stored);

}  // namespace viewerapp
