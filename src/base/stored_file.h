// Files the program keeps for itself (the preferences and their secrets item, the window
// geometry, the theme, the home's settings, the device id): one way to read them, one way to keep
// a bad one before it is replaced, and one place where a failed save is told.
//
// readStoredFile opens without following a symbolic link and without blocking (a FIFO or a device
// put in the file's place must never hang the program), accepts only a regular file within a size
// cap, and reads it whole. keepBadStoredFile moves whatever cannot be used — unreadable, too large,
// not a regular file, or content its owner could not decode — to "<path>.bad" before a save
// replaces it, so nothing a person had is lost without a trace.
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

// The suffix of the copy kept aside: "<path>.bad".
inline constexpr std::string_view kBadCopySuffix = ".bad";

// Wrapped by the errors of readStoredFile that are about what is there (a link, a FIFO, a folder,
// a larger file, another user's file, one we may not read) rather than a passing fault of the
// system (no file descriptors left, an I/O error), after which the file may read next time.
extern const Error kBadStoredFile;

// The whole content; nullopt when there is no file. An error when something is there that cannot
// be read under the rules: the caller must not replace it without keepBadStoredFile.
Result<std::optional<std::string>> readStoredFile(const std::string& path, const StoredFileRules& rules);

// Moves what is at path (a file of any kind, a link, a FIFO) to "<path>.bad", replacing an older
// copy. Succeeds when nothing is there; fails for a folder, which is never moved.
Status keepBadStoredFile(const std::string& path);

// Before a save replaces path: when what is there is not usable (kBadStoredFile), or its content
// does not decode, it is moved to "<path>.bad". Fails when it could not be moved, and on a passing
// read fault (the file is then left alone and must not be replaced).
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
