// The transfer list itself: queuing rows (with the resumability an earlier failed attempt left),
// cancelling, removing, clearing, priorities, the frame's copies and the per-target reset.
#include "viewerapp/files/transfer_queue.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/format.h"
#include "base/syserror.h"
#include "base/text.h"
#include "viewerapp/files/fsx.h"
#include "viewerapp/session/link_client.h"
#include "wire/message_kinds.h"

namespace viewerapp {

const base::Error kDownloadCanceled{"canceled"};

std::string_view stateText(xferState state) {
  switch (state) {
    case xferState::Queued: return "queued";
    case xferState::Active: return "active";
    case xferState::Verifying: return "verifying";
    case xferState::Done: return "done";
    case xferState::Error: return "error";
    case xferState::Canceled: return "canceled";
  }
  return "queued";
}

std::string rowText(std::string_view text) { return base::shownText(text, kMaxRowTextBytes); }

bool isFinished(xferState state) {
  return state == xferState::Done || state == xferState::Error || state == xferState::Canceled;
}

transferQueue::transferQueue(transferHooks hooks, fsxClient& fsx, base::Clock& clock, base::Scheduler& scheduler,
                             fileTimings timings)
    : hooks_(std::move(hooks)), fsx_(fsx), clock_(clock), scheduler_(scheduler), timings_(timings) {}

transferQueue::~transferQueue() = default;

// [SECTION] Enqueue

base::Result<xferRow> transferQueue::enqueueUpload(const std::string& localPath, const std::string& remoteDir,
                                                   const std::string& name, bool overwrite, int batch,
                                                   const std::string& batchName) {
  // The message encoder would send other bytes in place of a name that is not UTF-8, and the
  // file would arrive under a name nobody chose.
  if (!base::validUtf8(name)) {
    const std::string note = base::printableText(name) + ": the name is not valid UTF-8 — rename it to send it";
    hooks_.noteLocal(note);
    return base::fail(note);
  }
  struct stat info {};
  if (::stat(localPath.c_str(), &info) != 0) {
    const base::Error error = base::errnoError("stat " + localPath, errno);
    logLine(base::format("upload: %v", error));
    return base::fail(error);
  }
  auto row = std::make_shared<xfer>();
  row->dir = xferDir::Upload;
  row->batch = batch;
  row->batchName = batchName;
  row->name = name;
  row->localPath = localPath;
  row->remoteDir = remoteDir;
  row->size = info.st_size;
  row->overwrite = overwrite;

  auto moveItem = batch != 0 ? hooks_.moveItemFor(batch) : base::Result<int>(0);
  {
    std::lock_guard lock(mu_);
    if (overwrite) {
      // An overwriting upload to the same file that failed resumably: this one continues it.
      for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
        const xfer& old = **it;
        if (old.dir == xferDir::Upload && old.state == xferState::Error && old.resumable && old.overwrite &&
            old.name == name && old.remoteDir == remoteDir) {
          row->resumable = true;
          break;
        }
      }
    }
    if (moveItem) row->moveItem = *moveItem;
    rows_.push_back(row);
    while (rows_.size() > kMaxRows && isFinished(rows_.front()->state)) rows_.erase(rows_.begin());
  }
  if (!moveItem && !moveSaid_.exchange(true)) hooks_.quiet(base::format("xfer: %v (said once)", moveItem.error()));
  wake();
  saveUnfinished();
  hooks_.invalidate();
  return row;
}

namespace {

xferRow downloadRow(const std::string& remoteDir, const std::string& name, const std::string& localPath, int batch,
                    const std::string& batchName) {
  auto row = std::make_shared<xfer>();
  row->dir = xferDir::Download;
  row->batch = batch;
  row->batchName = batchName;
  row->name = name;
  row->localPath = localPath;
  row->remoteDir = remoteDir;
  return row;
}

}  // namespace

xferRow transferQueue::enqueueDownload(const std::string& remoteDir, const std::string& name,
                                       const std::string& localPath, int64_t size, int batch,
                                       const std::string& batchName) {
  xferRow row = downloadRow(remoteDir, name, localPath, batch, batchName);
  row->size = std::max<int64_t>(size, 0);

  auto moveItem = batch != 0 ? hooks_.moveItemFor(batch) : base::Result<int>(0);
  {
    std::lock_guard lock(mu_);
    // A download to the same file that failed resumably, or was cancelled with a part kept: this
    // one continues from that part.
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
      const xfer& old = **it;
      if (old.dir == xferDir::Download && (old.state == xferState::Error || old.state == xferState::Canceled) &&
          old.resumable && old.localPath == localPath) {
        row->resumable = true;
        row->remoteMtime = old.remoteMtime;
        break;
      }
    }
    if (moveItem) row->moveItem = *moveItem;
    rows_.push_back(row);
    while (rows_.size() > kMaxRows && isFinished(rows_.front()->state)) rows_.erase(rows_.begin());
  }
  if (!moveItem && !moveSaid_.exchange(true)) hooks_.quiet(base::format("xfer: %v (said once)", moveItem.error()));
  wake();
  saveUnfinished();
  hooks_.invalidate();
  return row;
}

xferRow transferQueue::addFailedDownload(const std::string& remoteDir, const std::string& name,
                                         const std::string& localPath, int batch, const std::string& batchName,
                                         const std::string& why) {
  xferRow row = downloadRow(remoteDir, name, localPath, batch, batchName);
  row->state = xferState::Error;
  row->err = rowText(why);
  {
    std::lock_guard lock(mu_);
    rows_.push_back(row);
    while (rows_.size() > kMaxRows && isFinished(rows_.front()->state)) rows_.erase(rows_.begin());
  }
  hooks_.invalidate();
  return row;
}

// [SECTION] Cancel, remove, clear, priority

void transferQueue::cancelXfer(const xferRow& row) {
  if (!row) return;
  bool wasActive = false;
  xferDir dir;
  int64_t done = 0, size = 0;
  int moveItem = 0;
  std::shared_ptr<partialDownload> part;
  bool begun = false;  // the host began this download: its bytes went into the temporary file
  {
    std::lock_guard lock(mu_);
    if (isFinished(row->state)) return;
    row->canceled = true;
    row->state = xferState::Canceled;
    dir = row->dir;
    done = row->done;
    size = row->size;
    moveItem = std::exchange(row->moveItem, 0);
    wasActive = row == active_ && row->running;
    if (dir == xferDir::Download && dl_.row == row) {
      wasActive = true;
      begun = dl_.begun;
      part = dl_.part;
      dl_.dlFile.reset();
      // The outcome wakes the run, which leaves the row canceled.
      setOutcomeLocked(dl_.reqID, dlOutcome{kDownloadCanceled, false});
    }
  }
  changed_.notify_all();  // a download run waiting for its outcome
  hooks_.quiet(base::format("xfer: canceled at %d of %d bytes active=%v", done, size, wasActive));
  if (wasActive) {
    if (auto link = hooks_.currentLink()) {
      if (dir == xferDir::Download) {
        (void)link->sendCtrl(wire::Msg{.Kind = wire::kind::kFsCancel});
      } else {
        // After the piece the run is handing to the link, if any: a piece waiting for room on a
        // slow link would otherwise overtake nothing and follow the cancel.
        std::lock_guard sending(uploadSendMu_);
        (void)link->sendFileMeta(wire::Msg{.Kind = wire::kind::kFileCancel});
      }
    }
  }
  // A download the host had begun takes its temporary file with it. Cancelled before that, the
  // part an earlier run left stays, and the next download of the file continues from it. The
  // destination itself is never touched.
  if (dir == xferDir::Download && begun) {
    part->discard();  // after a piece being written into it now
  } else if (dir == xferDir::Download) {
    if (part) part->close();
    const std::string temp = downloadTempPath(row->localPath);
    if (struct stat info {}; ::lstat(temp.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
      std::lock_guard lock(mu_);
      row->resumable = true;
    }
  }
  hooks_.invalidate();
  afterRowEnded(row, moveItem);
}

void transferQueue::removeXfer(const xferRow& row) {
  {
    std::lock_guard lock(mu_);
    std::erase(rows_, row);
  }
  hooks_.invalidate();
}

void transferQueue::clearFinishedXfers() {
  {
    std::lock_guard lock(mu_);
    std::erase_if(rows_, [](const xferRow& row) { return isFinished(row->state); });
  }
  hooks_.invalidate();
}

void transferQueue::setXferPrio(const std::vector<xferRow>& rows, int prio) {
  prio = std::clamp(prio, kPrioLow, kPrioHigh);
  {
    std::lock_guard lock(mu_);
    for (const xferRow& row : rows)
      if (row && row->state == xferState::Queued) row->prio = prio;
  }
  wake();
  hooks_.invalidate();
}

// [SECTION] Views and facts

std::vector<xfer> transferQueue::unfinishedRows() const {
  std::vector<xfer> out;
  std::lock_guard lock(mu_);
  for (const xferRow& row : rows_) {
    if (!isFinished(row->state)) out.push_back(*row);
  }
  return out;
}

xferRow transferQueue::restoreRow(xfer saved) {
  auto row = std::make_shared<xfer>(std::move(saved));
  row->state = xferState::Queued;
  row->moveItem = 0;
  row->running = false;
  {
    std::lock_guard lock(mu_);
    rows_.push_back(row);
  }
  hooks_.invalidate();
  return row;
}

std::vector<xferView> transferQueue::views() const {
  std::lock_guard lock(mu_);
  std::vector<xferView> out;
  out.reserve(rows_.size());
  for (const xferRow& row : rows_) {
    out.push_back(xferView{.name = row->name,
                           .errMsg = row->err,
                           .state = row->state,
                           .dir = row->dir,
                           .batch = row->batch,
                           .batchName = row->batchName,
                           .done = row->done,
                           .size = row->size,
                           .rate = row->rate,
                           .rateSmooth = row->rateSmooth,
                           .startAt = row->startAt,
                           .dur = row->dur,
                           .verified = row->verified,
                           .prio = row->prio,
                           .resumable = row->resumable,
                           .resumedFrom = row->resumedFrom,
                           .resumeNote = row->resumeNote,
                           .overwrite = row->overwrite,
                           .ptr = row});
  }
  return out;
}

std::pair<int64_t, int64_t> transferQueue::totals() const {
  std::lock_guard lock(mu_);
  return {totalUp_, totalDown_};
}

bool transferQueue::holdsLink() const {
  std::lock_guard lock(mu_);
  return active_ != nullptr || !rows_.empty() || dl_.dlFile != nullptr;
}

void transferQueue::reset() {
  std::shared_ptr<partialDownload> open;
  {
    std::lock_guard lock(mu_);
    for (const xferRow& row : rows_) row->canceled = true;  // a run still going stops at its next look
    rows_.clear();
    batchFolders_.clear();
    active_.reset();
    totalUp_ = totalDown_ = 0;
    open = std::move(dl_.dlFile);
    if (dl_.row) setOutcomeLocked(dl_.reqID, dlOutcome{kDownloadCanceled, false});
  }
  if (open) open->close();  // kept on disk
  changed_.notify_all();
  hooks_.invalidate();
}

}  // namespace viewerapp
