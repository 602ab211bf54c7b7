// Row bookkeeping for the runs: state changes, progress with its speed samples and quarter
// lines, and the ends of a row (finished, failed, interrupted) with what follows them: the pane
// listed again once a direction has nothing left to do, the move told, the unfinished rows saved.
#include <algorithm>

#include "base/format.h"
#include "base/saturating.h"
#include "dbg/redact.h"
#include "transfer/transfer.h"
#include "viewerapp/files/transfer_queue.h"
#include "viewerapp/session/session_texts.h"

namespace viewerapp {

bool transferQueue::xferCanceled(const xferRow& row) const {
  std::lock_guard lock(mu_);
  return row->canceled;
}

bool transferQueue::startRun(const xferRow& row) {
  {
    std::lock_guard lock(mu_);
    if (row->canceled || row->state != xferState::Queued) return false;
    row->state = xferState::Active;
    row->err.clear();
  }
  hooks_.invalidate();
  saveUnfinished();
  return true;
}

void transferQueue::setProgressAbs(const xferRow& row, int64_t n) {
  std::lock_guard lock(mu_);
  row->done = n;
  row->startAt = {};
  row->lastRateT = {};
  row->lastRateDone = n;
  row->rate = 0;  // rateSmooth keeps its value: the next run's speed starts from the last one
  // The quarters the kept part already covers are not this run's to report.
  if (row->size > 0 && n > 0)
    row->quietQuarter = std::max(row->quietQuarter, static_cast<int>(base::shareOf(n, row->size, 4)));
}

void transferQueue::addProgress(const xferRow& row, int64_t n) {
  if (!row) return;
  bool redraw = false;
  std::string quarterLine;
  {
    std::lock_guard lock(mu_);
    const base::SteadyTime now = clock_.now();
    row->done = base::saturatingAdd(row->done, n);
    int64_t& total = row->dir == xferDir::Download ? totalDown_ : totalUp_;
    total = base::saturatingAdd(total, n);
    if (row->startAt == base::SteadyTime{}) {
      row->startAt = now;
      row->lastRateT = now;
      row->lastRateDone = row->done;
    }
    if (now - lastProgInval_ >= timings_.progressRedrawEvery) {
      const double seconds = std::chrono::duration<double>(now - row->lastRateT).count();
      if (seconds > 0) {
        row->rate = static_cast<double>(row->done - row->lastRateDone) / seconds;
        row->rateSmooth = row->rateSmooth == 0 ? row->rate : 0.25 * row->rate + 0.75 * row->rateSmooth;
      }
      row->lastRateT = now;
      row->lastRateDone = row->done;
      lastProgInval_ = now;
      redraw = true;
    }
    if (row->size > 0) {
      const int64_t quarter = base::shareOf(row->done, row->size, 4);
      if (quarter > row->quietQuarter && quarter < 4) {
        row->quietQuarter = static_cast<int>(quarter);
        quarterLine = base::format("xfer: %d%% (%d of %d bytes)", quarter * 25, row->done, row->size);
      }
    }
  }
  if (!quarterLine.empty()) hooks_.quiet(quarterLine);
  if (redraw) hooks_.invalidate();
}

void transferQueue::finishXfer(const xferRow& row) {
  bool upload;
  int64_t size;
  base::Duration dur;
  bool verified;
  int moveItem;
  {
    std::lock_guard lock(mu_);
    if (row->state == xferState::Canceled) return;  // the user's cancel stands
    row->state = xferState::Done;
    if (row->size == 0) row->size = row->done;
    row->done = row->size;
    if (row->startAt != base::SteadyTime{} && row->dur == base::Duration::zero()) row->dur = clock_.now() - row->startAt;
    if (active_ == row) active_.reset();
    upload = row->dir == xferDir::Upload;
    size = row->size;
    dur = row->dur;
    verified = row->verified;
    moveItem = std::exchange(row->moveItem, 0);
  }
  hooks_.quiet(base::format("xfer: done %d bytes in %s up=%v checked=%v", size,
                            std::chrono::round<std::chrono::seconds>(dur), upload, verified));
  hooks_.invalidate();
  afterRowEnded(row, moveItem);
}

bool transferQueue::finishXferFrom(const xferRow& row, xferState from) {
  {
    std::lock_guard lock(mu_);
    if (row->state != from) return false;
    row->verified = true;
  }
  finishXfer(row);
  return true;
}

void transferQueue::failXfer(const xferRow& row, const std::string& given, bool resumable) {
  const std::string text = rowText(given);
  std::string name;
  int64_t done, size;
  int moveItem;
  {
    std::lock_guard lock(mu_);
    if (row->state == xferState::Canceled) return;  // the user's cancel stands
    row->state = xferState::Error;
    row->err = text;
    if (resumable) row->resumable = true;
    if (active_ == row) active_.reset();
    name = row->name;
    done = row->done;
    size = row->size;
    moveItem = std::exchange(row->moveItem, 0);
  }
  hooks_.quiet(base::format("xfer: failed at %d of %d bytes: %s", done, size, dbg::Redact(text)));
  logLine(base::format("[%s] transfer failed: %s (%s)", stamp(clock_.wallNow()), name, text));
  hooks_.invalidate();
  afterRowEnded(row, moveItem);
}

void transferQueue::pauseXfer(const xferRow& row) {
  std::string name;
  int64_t done, size;
  {
    std::lock_guard lock(mu_);
    if (isFinished(row->state)) return;  // canceled or decided meanwhile: that stands
    row->state = xferState::Queued;
    row->resumable = true;
    row->err.clear();
    if (active_ == row) active_.reset();
    name = row->name;
    done = row->done;
    size = row->size;
  }
  hooks_.invalidate();
  hooks_.quiet(base::format("xfer: interrupted at %d of %d bytes — will resume", done, size));
  logLine(base::format("transfer %s interrupted — will resume on reconnect", name));
  wake();  // the next link's worker, or this one once the link is back
  saveUnfinished();
}

void transferQueue::afterRowEnded(const xferRow& row, int moveItem) {
  relistPanes(row);
  tellMove(row, moveItem);
  saveUnfinished();
}

bool transferQueue::rowsLeftLocked(xferDir dir) const {
  const bool upload = dir == xferDir::Upload;
  for (const xferRow& other : rows_) {
    if (other->dir != dir) continue;
    const xferState state = other->state;
    if (state == xferState::Queued || state == xferState::Active || (upload && state == xferState::Verifying)) return true;
  }
  return false;
}

void transferQueue::relistPanes(const xferRow& row) {
  xferDir dir;
  bool done;
  std::string destination;
  std::vector<std::string> folders;
  {
    std::lock_guard lock(mu_);
    dir = row->dir;
    done = row->state == xferState::Done;
    destination = row->localPath;
    // A pane is listed once a batch has ended, not after every file.
    if (rowsLeftLocked(dir)) return;
    if (dir == xferDir::Download) folders = std::exchange(batchFolders_, {});
  }
  if (dir == xferDir::Upload) {
    if (done) hooks_.relistRemote();
    return;
  }
  // The file's own folder only when it arrived; the folders batches went into whichever way
  // their last row ended, since a folder's files land one level below the one the pane shows.
  if (done && !destination.empty()) folders.push_back(transfer::parentDir(transfer::cleanPath(destination)));
  relistFolders(std::move(folders));
}

void transferQueue::relistFolders(std::vector<std::string> folders) {
  for (std::string& folder : folders) folder = transfer::cleanPath(folder);
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const std::string& folder : folders) hooks_.relistLocal(folder);
}

void transferQueue::downloadBatchQueued(const std::string& folder) {
  {
    std::lock_guard lock(mu_);
    if (rowsLeftLocked(xferDir::Download)) {
      batchFolders_.push_back(folder);  // listed when the last download ends
      return;
    }
  }
  hooks_.relistLocal(folder);
}

void transferQueue::saveUnfinished() {
  auto saved = hooks_.persist();
  if (!saved && !persistSaid_.exchange(true))
    hooks_.quiet(base::format("xfer: unfinished transfers are not saved: %v (said once)", saved.error()));
}

void transferQueue::tellMove(const xferRow& row, int moveItem) {
  if (moveItem == 0) return;
  moveRowEnd end;
  {
    std::lock_guard lock(mu_);
    end = moveRowEnd{.batch = row->batch,
                     .item = moveItem,
                     .dir = row->dir,
                     .state = row->state,
                     .wholeSum = row->state == xferState::Done && row->verified && row->wholeSum,
                     .err = row->err,
                     .localPath = row->localPath};
  }
  if (auto told = hooks_.moveProgress(end); !told) hooks_.quiet(base::format("xfer: %v", told.error()));
}

void transferQueue::logLine(const std::string& text) { hooks_.log(text); }

}  // namespace viewerapp
