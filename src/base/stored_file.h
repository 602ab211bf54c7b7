// Files the program keeps for itself (the preferences and their secrets item, the window
// geometry, the theme, the home's settings, the device id): one way to read them, one way to keep
// a bad one before it is replaced, and one place where a failed save is told.
//
// readStoredFile opens without following a symbolic link and without blocking (a FIFO or a device
// put in the file's place must never hang the program), accepts only a regular file within a size
// cap, and reads it whole. keepBadStoredFile moves whatever cannot be used — unreadable, too large,
// not a regular file, or content its owner could not decode — aside before a save replaces it, so
// nothing a person had is lost without a trace. The copies form a short series that is never
// written over: "<path>.bad", then "<path>.bad.1" … "<path>.bad.4"; the standard log (and so the
// quiet log) names the copy made.
//
//   auto text = base::readStoredFile(path, {.maxBytes = kMaxBytes});
//   if (!text || (*text && !decodes(**text))) (void)base::keepBadStoredFile(path);
//   if (auto saved = base::writeFileAtomic(path, bytes); !saved)
//     base::reportSaveFailure(base::SavedThing::WindowGeometry, saved.error());
//
// reportSaveFailure logs every failure and hands the first failure of each kind (what was being
// saved and why it failed) to the windows as a notice; a window takes the notices on its own task
// (takeSaveFailureNotices) and shows them. Listeners are told from the failing thread and only ask
// their window to redraw. Everything here is safe from any thread. Two locks, never held together:
// the notice lock (the queue and the kinds already told; never held across the log or a listener)
// and the listener lock (held while listeners run, so removing one waits for a running call; a
// listener therefore never adds or removes listeners).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base {

// Whose file is acceptable: anyone's (the file lives in our own folder), or only one owned by the
// effective user (a shared fallback folder such as /tmp, where another user could plant one).
enum class FileOwner { Anyone, Us };

struct StoredFileRules {
  size_t maxBytes = 1 << 20;
  FileOwner owner = FileOwner::Anyone;
};

// The suffix of the first copy kept aside, "<path>.bad"; the later ones add ".1", ".2", ...
inline constexpr std::string_view kBadCopySuffix = ".bad";
// Copies of one file kept aside at most. Enough for a file found damaged at several starts in a
// row, few enough that a file damaged at every start cannot fill the disk.
inline constexpr int kMaxBadCopies = 5;

// The name of copy `index` (0 up to kMaxBadCopies - 1): "<path>.bad", "<path>.bad.1", ...
std::string badCopyPath(const std::string& path, int index);

// Wrapped by the errors of readStoredFile that are about what is there (a link, a FIFO, a folder,
// a larger file, another user's file, one we may not read) rather than a passing fault of the
// system (no file descriptors left, an I/O error), after which the file may read next time.
extern const Error kBadStoredFile;

// The whole content; nullopt when there is no file. An error when something is there that cannot
// be read under the rules: the caller must not replace it without keepBadStoredFile.
Result<std::optional<std::string>> readStoredFile(const std::string& path, const StoredFileRules& rules);

// Moves what is at path (a file of any kind, a link, a FIFO) to the first free name of its series
// of copies; a name already taken (by an earlier copy, or anything else) is never replaced. When
// every name of the series is taken, the earlier copies stay and what is at path is removed: the
// first copies hold what the person had before things went wrong, later ones only what was saved
// between two damaged starts, and refusing would stop every later save of the file as well.
// Succeeds when nothing is there; fails for a folder, which is never moved, and when the copy
// could not be made (what is at path is then left in place).
Status keepBadStoredFile(const std::string& path);

// Before a save replaces path: when what is there is not usable (kBadStoredFile), or its content
// does not decode, it is kept aside (keepBadStoredFile). Fails when it could not be moved, and on
// a passing read fault (the file is then left alone and must not be replaced).
Status keepUndecodableStoredFile(const std::string& path, const StoredFileRules& rules,
                                 const std::function<bool(std::string_view content)>& decodes);

// [SECTION] Failed saves

// What a failed save was keeping, as the person knows it.
enum class SavedThing { Preferences, Secrets, WindowGeometry, Theme, HomeSettings, DeviceId };

// "the preferences", "the saved keys and passwords", ...: the object of "could not save ...".
std::string_view savedThingName(SavedThing thing);

struct SaveFailureNotice {
  SavedThing thing;
  std::string reason;  // the failure's innermost cause, for example "permission denied"
  // "Could not save the preferences: permission denied"
  std::string text() const;
};

// Logs the failure ("save: could not save ...: <full error>") and, the first time this thing
// failed for this reason in the process, queues a notice and tells the listeners.
void reportSaveFailure(SavedThing thing, const Error& error);

// The notices queued since the last call, oldest first.
std::vector<SaveFailureNotice> takeSaveFailureNotices();

// Called (from the failing thread) after a notice was queued. Keep the returned object as long as
// the listener may be called; destroying it removes the listener and waits for a running call.
class SaveFailureListener {
 public:
  explicit SaveFailureListener(std::function<void()> onNotice);
  ~SaveFailureListener();
  SaveFailureListener(const SaveFailureListener&) = delete;
  SaveFailureListener& operator=(const SaveFailureListener&) = delete;

 private:
  int id_;
};

// Forgets the notices and which kinds were already told (tests).
void resetSaveFailuresForTest();

}  // namespace base
