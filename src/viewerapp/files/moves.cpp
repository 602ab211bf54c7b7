// Moves between the panes: the cut, the paste and its confirmation, starting a move (the checks,
// one batch of overwriting copies queued item by item) and following its rows as they end. An
// item's original is deleted (move_delete.cpp) only once every copy row of it has verified by a
// checksum over the whole file; anything else stops the move.
//
// Threads: the cut and the paste come from the window's task; startMove runs on a task of its own
// (it calls the host and the disk) while the worker already copies its first rows; moveProgress
// runs on whichever task ends a row. Every move field is read and written under `mu_`, which is
// never held across a transfer call, a file or remote call, a note or a log line; `moveStamp_`
// tells moveProgress which item is still being queued, so that no original goes before all of
// its rows exist.
#include <sys/stat.h>

#include <algorithm>

#include "base/files.h"
#include "base/format.h"
#include "base/text.h"
#include "transfer/transfer.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/pane_names.h"
#include "viewerapp/files/remote_paths.h"
#include "viewerapp/session/app.h"

namespace viewerapp {
namespace {

// The name a cut item of that side goes under: a remote name cut to its last element.
std::string itemName(const wire::DirEntry& entry, bool remote) {
  return remote ? transfer::SafeBaseName(entry.Name, kDownloadFallbackName) : entry.Name;
}

}  // namespace

// [SECTION] Cut and paste

void Files::setCut(bool remote, const std::string& dir, const std::vector<wire::DirEntry>& entries) {
  if (entries.empty() || dir.empty()) return;
  {
    std::lock_guard lock(mu_);
    cutMark_ = cutMarker{remote, dir, entries};
  }
  app_.invalidate();
}

void Files::clearCut() {
  std::lock_guard lock(mu_);
  cutMark_.reset();
}

std::optional<cutMarker> Files::cut() const {
  std::lock_guard lock(mu_);
  return cutMark_;
}

std::optional<std::set<std::string>> Files::cutNamesFor(bool remote, const std::string& dir) const {
  std::lock_guard lock(mu_);
  if (!cutMark_ || cutMark_->remote != remote || cutMark_->dir != dir) return std::nullopt;
  std::set<std::string> names;
  for (const wire::DirEntry& entry : cutMark_->items) names.insert(entry.Name);
  return names;
}

Files::pasteAnswer Files::movePastePlan(bool destRemote, const std::string& destDir) {
  pastePlan plan;
  {
    std::lock_guard lock(mu_);
    plan = planPaste(cutMark_, destRemote, destDir);
    if (plan.plan) pendMove_ = plan.plan;
  }
  if (!plan.note.empty()) app_.notePane(destRemote, std::move(plan.note));
  if (plan.plan) app_.invalidate();
  return {plan.plan, plan.handled};
}

std::optional<pendMove> Files::pendingMove() const {
  std::lock_guard lock(mu_);
  return pendMove_;
}

void Files::confirmMove() {
  std::optional<pendMove> plan;
  {
    std::lock_guard lock(mu_);
    plan = std::exchange(pendMove_, std::nullopt);
  }
  app_.invalidate();
  if (!plan) return;
  app_.runOnTask("move", [this, dest = *plan](App&) { startMove(dest.destRemote, dest.destDir); });
}

void Files::cancelMove() {
  {
    std::lock_guard lock(mu_);
    pendMove_.reset();
  }
  app_.invalidate();
}

void Files::putCutBack(const cutMarker& cut) {
  {
    std::lock_guard lock(mu_);
    if (cutMark_) return;  // a new cut made meanwhile stands
    cutMark_ = cut;
  }
  app_.invalidate();
}

// [SECTION] Starting a move

void Files::startMove(bool destRemote, const std::string& destDir) {
  std::optional<cutMarker> taken;
  {
    std::lock_guard lock(mu_);
    taken = std::exchange(cutMark_, std::nullopt);
  }
  if (!taken || taken->remote == destRemote) return;
  const cutMarker cut = std::move(*taken);
  const bool remoteSource = cut.remote;
  const auto refuse = [&](bool notePane, std::string note) {
    app_.notePane(notePane, std::move(note));
    putCutBack(cut);
  };

  if (remoteSource) {
    if (app_.snapshot().hostNoDelete) return refuse(true, std::string(kMoveNoDeleteRight));
    // The host deletes the original by the name it listed: one that is not a plain element of
    // its folder could make it delete something else.
    for (const wire::DirEntry& entry : cut.items) {
      if (!isSingleName(entry.Name, NameSide::Remote) || itemName(entry, true) != entry.Name)
        return refuse(true, base::printableText(entry.Name) + std::string(kMoveUnsafeName));
    }
  }
  if (destRemote) {
    auto listing = fsx_.fsxReaddir(destDir);
    if (!listing) {
      app_.logf("move: the destination could not be read: %v", listing.error());
      return refuse(true, std::string(kMoveNotChecked));
    }
    const remoteNames there(remoteSep(destDir), *listing);
    for (const wire::DirEntry& entry : cut.items) {
      if (there.has(entry.Name)) return refuse(true, entry.Name + std::string(kMoveClashRemote));
    }
  } else {
    for (const wire::DirEntry& entry : cut.items) {
      const std::string name = itemName(entry, true);
      struct stat info {};
      if (::lstat(base::joinPath(destDir, name).c_str(), &info) == 0)
        return refuse(false, name + std::string(kMoveClashLocal));
    }
  }

  const batchTag batch = newBatch(moveBatchName(cut.items));
  auto intent = std::make_shared<moveIntent>();
  intent->batch = static_cast<int>(batch.id);
  intent->remoteSource = remoteSource;
  intent->dir = cut.dir;
  for (const wire::DirEntry& entry : cut.items) intent->items.push_back(moveItem{.name = itemName(entry, remoteSource)});
  {
    std::lock_guard lock(mu_);
    moves_[intent->batch] = intent;
  }

  bool halted = false;
  for (size_t i = 0; i < cut.items.size(); ++i) {
    const std::string name = intent->items[i].name;  // written only here, before it is shared
    {
      std::lock_guard lock(mu_);
      halted = intent->stopped;
      if (!halted) moveStamp_ = {intent->batch, static_cast<int>(i) + 1};
    }
    if (halted) break;

    bool complete = true;
    if (remoteSource) {
      complete = static_cast<bool>(downloadTreeDepth(cut.dir, destDir, true, 0, cut.items[i], batch));
    } else {
      auto queued = uploadTree(base::joinPath(cut.dir, name), destDir, name, true, nullptr, batch);
      complete = queued && queued->skipped == 0;
    }

    int pending;
    {
      std::lock_guard lock(mu_);
      moveStamp_ = {};
      pending = intent->items[i].pending;
      halted = intent->stopped;
    }
    if (!complete) {
      moveStop(intent, name, kWhyUnreadable);
      halted = true;
      break;
    }
    if (halted) break;
    if (pending == 0) moveDeleteSource(intent, i);
  }
  // Rows queued for the item being queued when the move halted are not run either.
  if (halted) return cancelQueuedOfBatch(intent->batch);

  bool live;
  {
    std::lock_guard lock(mu_);
    const auto found = moves_.find(intent->batch);
    live = !intent->stopped && found != moves_.end() && found->second == intent;
  }
  if (live) {
    app_.notePane(destRemote, base::format("Moving %d item(s) — each original is deleted after its copy verifies.",
                                           cut.items.size()));
  }
}

// [SECTION] Following the rows

base::Result<moveStamp> Files::moveStampFor(int batch) {
  std::lock_guard lock(mu_);
  if (batch == 0 || moveStamp_.batch != batch) return moveStamp{};
  const auto found = moves_.find(batch);
  if (found == moves_.end()) return moveStamp{};
  moveIntent& intent = *found->second;
  const auto index = static_cast<size_t>(moveStamp_.item - 1);
  if (index >= intent.items.size()) return moveStamp{};
  ++intent.items[index].pending;
  return moveStamp_;
}

base::Status Files::moveProgress(const moveRowEnd& end) {
  // A local file whose copy verified is marked as it is now: only that file is deleted later.
  std::optional<localFileMark> mark;
  if (end.wholeSum && end.dir == xferDir::Upload) {
    struct stat info {};
    if (::lstat(end.localPath.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      mark = localFileMark{info.st_size, static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
  }

  moveRef intent;
  size_t index = 0;
  bool deleteNow = false;
  std::string name;
  {
    std::lock_guard lock(mu_);
    const auto found = moves_.find(end.batch);
    if (end.item <= 0 || found == moves_.end() || found->second->stopped) return base::ok();
    intent = found->second;
    index = static_cast<size_t>(end.item - 1);
    if (index >= intent->items.size()) return base::ok();
    moveItem& item = intent->items[index];
    name = item.name;
    if (end.wholeSum) {
      if (end.dir == xferDir::Upload) {
        // A file gone or changed since its copy verified has no mark: it is not deleted.
        if (mark) item.verified[end.localPath] = *mark;
      }
      item.pending = std::max(item.pending - 1, 0);
      const bool beingQueued = moveStamp_.batch == intent->batch && moveStamp_.item == end.item;
      deleteNow = item.pending == 0 && !item.deleting && !item.deleted && !beingQueued;
    }
  }
  if (end.wholeSum) {
    if (deleteNow) moveDeleteSource(intent, index);
    return base::ok();
  }
  std::string reason = end.err;
  if (reason.empty() && end.state == xferState::Done) reason = kWhyNotVerified;
  if (reason.empty()) reason = stateText(end.state);
  moveStop(intent, name, reason);
  return base::ok();
}

std::map<int, moveIntent> Files::movesView() const {
  std::lock_guard lock(mu_);
  std::map<int, moveIntent> out;
  for (const auto& [batch, intent] : moves_) out.emplace(batch, *intent);
  return out;
}

}  // namespace viewerapp
