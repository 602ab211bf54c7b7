// The ends of a move: deleting an item's original once all its copies verified, confirming that a
// remote original has gone, halting (the move's queued rows canceled) and the notes of a stop, an
// item only copied, and a move done.
//
// A local original is deleted file by file: only the files whose copies verified, each as it was
// when its copy verified, and then its folders from the bottom up with rmdir, never recursively.
// A file that appeared or changed meanwhile stays, so does its folder, and the move stops. A
// remote original is deleted by the host (kFsDelete, recursive there) and looked for again on
// the session's scheduler (fileTimings::moveDeleteChecks), each look a remote call on a task.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/format.h"
#include "base/syserror.h"
#include "transfer/transfer.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/remote_paths.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/link_client.h"
#include "wire/message_kinds.h"

namespace viewerapp {
namespace {

// How deleting a local original went: everything gone, or something left that was not copied.
enum class removal { Gone, LeftSome };

// Deletes `path` as far as `verified` covers it: regular files that are listed there and have not
// changed since, then the folders that end up empty. Links, other entries and files not listed
// stay (LeftSome).
base::Result<removal> removeVerified(const std::string& path, const std::map<std::string, localFileMark>& verified,
                                     int depth) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return base::fail(base::errnoError("lstat " + path, errno));
  if (S_ISREG(info.st_mode)) {
    const auto found = verified.find(path);
    const localFileMark now{info.st_size, static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
    if (found == verified.end() || found->second != now) return removal::LeftSome;
    if (::unlink(path.c_str()) != 0) return base::fail(base::errnoError("unlink " + path, errno));
    return removal::Gone;
  }
  if (!S_ISDIR(info.st_mode) || depth > kMaxUploadDepth) return removal::LeftSome;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return base::fail(base::errnoError("opendir " + path, errno));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  removal result = removal::Gone;
  for (const std::string& name : names) {
    ZVN_TRY(const removal child, removeVerified(base::joinPath(path, name), verified, depth + 1));
    if (child == removal::LeftSome) result = removal::LeftSome;
  }
  if (result == removal::LeftSome) return result;
  if (::rmdir(path.c_str()) == 0) return removal::Gone;
  if (errno == ENOTEMPTY || errno == EEXIST) return removal::LeftSome;  // something arrived since it was read
  return base::fail(base::errnoError("rmdir " + path, errno));
}

}  // namespace

// [SECTION] Halting

bool Files::moveHalt(const moveRef& intent) {
  {
    std::lock_guard lock(mu_);
    if (intent->stopped) return false;
    intent->stopped = true;
  }
  cancelQueuedOfBatch(intent->batch);
  return true;
}

void Files::cancelQueuedOfBatch(int batch) {
  // A row already running is left to finish; its end no longer counts for the stopped move.
  for (const xferView& view : xfers_.views()) {
    if (view.batch == batch && view.state == xferState::Queued) xfers_.cancelXfer(view.ptr);
  }
}

void Files::moveStop(const moveRef& intent, const std::string& name, std::string_view reason) {
  if (!moveHalt(intent)) return;
  app_.notePane(!intent->remoteSource, moveStoppedNote(name, reason));
  app_.logf("move stopped at %s: %s", name, reason);
}

void Files::moveKeptOriginal(const moveRef& intent, const std::string& name, std::string_view reason) {
  if (!moveHalt(intent)) return;
  app_.notePane(!intent->remoteSource, moveKeptNote(name, reason));
  app_.logf("move: %s was copied, not moved — the original is still on the remote machine (%s)", name, reason);
}

bool Files::moveLiveLocked(const moveRef& intent, size_t index) const {
  const auto found = moves_.find(intent->batch);
  return !intent->stopped && found != moves_.end() && found->second == intent && !intent->items[index].deleted;
}

void Files::moveDeleted(const moveRef& intent, size_t index) {
  std::string name;
  bool last;
  size_t count;
  {
    std::lock_guard lock(mu_);
    if (intent->stopped || intent->items[index].deleted) return;
    intent->items[index].deleted = true;
    name = intent->items[index].name;
    count = intent->items.size();
    last = std::all_of(intent->items.begin(), intent->items.end(), [](const moveItem& item) { return item.deleted; });
    if (last) {
      const auto found = moves_.find(intent->batch);
      if (found != moves_.end() && found->second == intent) moves_.erase(found);
    }
  }
  app_.logf("moved %s (original deleted after verification)", name);
  if (last) app_.notePane(!intent->remoteSource, base::format("Moved %d item(s).", count));
}

// [SECTION] Deleting an original

void Files::moveDeleteSource(const moveRef& intent, size_t index) {
  std::string dir, name;
  std::map<std::string, localFileMark> verified;
  {
    std::lock_guard lock(mu_);
    if (!moveLiveLocked(intent, index) || intent->items[index].deleting) return;
    moveItem& item = intent->items[index];
    item.deleting = true;
    dir = intent->dir;
    name = item.name;
    verified = item.verified;
  }

  if (intent->remoteSource) {
    const std::shared_ptr<client> link = app_.currentLink();
    if (!link) return moveStop(intent, name, kWhyNoLink);
    wire::Msg request;
    request.Kind = wire::kind::kFsDelete;
    request.Path = dir;
    request.Name = name;
    if (auto sent = link->sendCtrl(request); !sent) {
      app_.quietf("move: delete request not sent: %v", sent.error());
      return moveStop(intent, name, kWhyNotAsked);
    }
    return confirmRemoteDelete(intent, index, dir.empty() ? name : remoteJoin(dir, name), 0);
  }

  const std::string path = base::joinPath(dir, name);
  if (transfer::isFSRoot(path) || transfer::cleanPath(path) == transfer::cleanPath(dir))
    return moveStop(intent, name, kWhyDriveRoot);
  auto removed = removeVerified(path, verified, 0);
  if (!removed) return moveStop(intent, name, std::string(kWhyNotDeleted) + removed.error().text());
  if (*removed == removal::LeftSome) {
    relistLocalIfShowing(dir);
    return moveStop(intent, name, kWhyFolderChanged);
  }
  // A download still to come relists the pane itself once it lands.
  const std::vector<xfer> unfinished = xfers_.unfinishedRows();
  if (std::none_of(unfinished.begin(), unfinished.end(), [](const xfer& row) { return row.dir == xferDir::Download; }))
    relistLocalIfShowing(dir);
  moveDeleted(intent, index);
}

// [SECTION] Confirming a remote deletion

void Files::confirmRemoteDelete(const moveRef& intent, size_t index, const std::string& path, size_t check) {
  if (check >= timings_.moveDeleteChecks.size()) {
    std::string name;
    {
      std::lock_guard lock(mu_);
      if (!moveLiveLocked(intent, index)) return;
      name = intent->items[index].name;
    }
    app_.quietf("move: original still present after the delete was asked for — reporting a copy, not a move");
    return moveKeptOriginal(intent, name, kWhyStillThere);
  }
  // The timer holds the session weakly; the look itself is a remote call, made on a task.
  app_.scheduler().runAfter(timings_.moveDeleteChecks[check], [weak = app_.weak_from_this(), this, intent, index,
                                                               path, check] {
    auto app = weak.lock();
    if (!app) return;
    app->runOnTask("move confirm", [this, intent, index, path, check](App&) {
      checkRemoteDeleted(intent, index, path, check);
    });
  });
}

void Files::checkRemoteDeleted(const moveRef& intent, size_t index, const std::string& path, size_t check) {
  std::string name;
  {
    std::lock_guard lock(mu_);
    if (!moveLiveLocked(intent, index)) return;
    name = intent->items[index].name;
  }
  auto stat = fsx_.fsxStatTimed(path);
  if (!stat) {
    const base::Error& error = stat.error();
    // Without the link nothing can be known: the item stays undeleted and the move unfinished.
    if (error.is(kFsxNotConnected) || error.is(kFsxNotAccepted) || error.is(kFsxDropped)) return;
    app_.quietf("move: the machine did not answer the delete confirmation — reporting a copy, not a move");
    app_.logf("move: looking for the deleted original %s failed: %v", name, error);
    return moveKeptOriginal(intent, name, kWhyNeverAnswered);
  }
  if (!stat->exists) return moveDeleted(intent, index);
  confirmRemoteDelete(intent, index, path, check + 1);
}

}  // namespace viewerapp
