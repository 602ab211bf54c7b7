// The confirmation of an upload. Once every byte is sent the row is "verifying": the host's
// verdict (kFileResult) decides it, and when none comes within verdictWait the viewer asks for
// the remote file's size itself. A failed verdict sends the file again from byte 0, an unanswered
// wait continues from the host's ".part" copy; either way at most kUploadAttempts in all.
// Whichever of a verdict and a size check finds the row still "verifying" decides it.
#include "base/format.h"
#include "base/task.h"
#include "transfer/transfer.h"
#include "viewerapp/files/fsx.h"
#include "viewerapp/files/remote_paths.h"
#include "viewerapp/files/transfer_queue.h"
#include "viewerapp/kit/format_helpers.h"
#include "viewerapp/session/session_texts.h"

namespace viewerapp {
namespace {

// A verdict with one of these reasons is final: the host does not take files (or deletions), so
// sending the file again cannot help.
bool finalReason(std::string_view reason) { return reason == "no-files" || reason == "no-delete"; }

// A remote folder in one spelling for comparing: "." and ".." resolved and doubled separators
// dropped for "/" paths, trailing separators dropped (a drive root keeps its own) for "\" paths.
std::string comparableFolder(std::string_view path) {
  if (remoteSep(path) == '/') return transfer::cleanPath(path);
  std::string out(path);
  while (out.size() > 1 && out.back() == '\\' && !(out.size() == 3 && out[1] == ':')) out.pop_back();
  return out;
}

// The folder of a verdict and the folder of a row: the same, or either one unknown.
bool sameFolder(std::string_view verdict, std::string_view row) {
  if (verdict.empty() || row.empty()) return true;
  return comparableFolder(verdict) == comparableFolder(row);
}

}  // namespace

std::optional<std::string> transferQueue::startVerifying(const xferRow& row) {
  std::lock_guard lock(mu_);
  if (isFinished(row->state)) return std::nullopt;  // refused by the host while the last bytes went out
  row->state = xferState::Verifying;
  if (row->size == 0) row->size = row->done;
  row->done = row->size;
  if (active_ == row) active_.reset();
  // The wait starts with the state (the scheduler's lock is a leaf): whoever sees the row
  // verifying knows its time runs.
  armVerdictWait(row);
  return row->name;
}

void transferQueue::saySending(const std::string& name) {
  hooks_.invalidate();
  wake();  // the next row starts while this one waits
  saveUnfinished();
  logLine(base::format("[%s] sent %s — verifying…", stamp(clock_.wallNow()), name));
}

void transferQueue::armVerdictWait(const xferRow& row) {
  after(timings_.verdictWait, [this, row, round = ++row->verifyRound] {
    {
      std::lock_guard lock(mu_);
      // The verdict came, the user canceled, or the row is waiting again after a resend.
      if (row->state != xferState::Verifying || row->verifyRound != round) return;
    }
    // The size check is a remote call that may wait; the scheduler's thread only starts it.
    auto owner = hooks_.owner().lock();
    if (auto started = base::go("verify-upload", [this, row, owner] { verifyTimedOut(row); }); !started) {
      hooks_.quiet(base::format("xfer: the size check of an unconfirmed upload did not start: %v", started.error()));
    }
  });
}

void transferQueue::verifyTimedOut(const xferRow& row) {
  std::string name, remoteDir;
  bool overwrite;
  int64_t size;
  {
    std::lock_guard lock(mu_);
    if (row->state != xferState::Verifying) return;
    name = row->name;
    remoteDir = row->remoteDir;
    overwrite = row->overwrite;
    size = row->size;
  }
  // Only a file this upload may replace can be judged by its size: under a name kept apart the
  // same size may be another file's.
  if (overwrite && hooks_.currentLink()) {
    if (auto stat = fsx_.fsxStatTimed(remoteJoin(remoteDir, name))) {
      if (stat->exists && stat->size == size) {
        if (finishXferFrom(row, xferState::Verifying))
          logLine(base::format("[%s] uploaded %s → %s verified (stat)", stamp(clock_.wallNow()), name, remoteDir));
        return;
      }
      {
        std::lock_guard lock(mu_);
        if (row->state != xferState::Verifying) return;
      }
      logLine(base::format("[%s] %s incomplete — host has %s of %s, will resume", stamp(clock_.wallNow()), name,
                           humanSize(stat->exists ? stat->size : 0), humanSize(size)));
    }
  }
  int retries;
  {
    std::lock_guard lock(mu_);
    if (row->state != xferState::Verifying) return;
    retries = ++row->retries;
  }
  hooks_.quiet(base::format("xfer: up unconfirmed — attempt %d of %d", retries, kUploadAttempts));
  if (retries < kUploadAttempts) return pauseXfer(row);  // resumable: the next run asks for the ".part"
  {
    std::lock_guard lock(mu_);
    if (row->state != xferState::Verifying) return;
  }
  failXfer(row, base::format("the remote machine never confirmed this file after %d attempts — it may not be "
                             "allowed to receive files. Start the transfer again once that is sorted out",
                             kUploadAttempts));
}

void transferQueue::onFileResult(const wire::Msg& msg) {
  const std::string& name = msg.Name;
  const std::string& error = msg.Error;
  xferRow row;
  bool refusedInFlight = false;
  int retries = 0;
  bool resend = false;
  int moveItem = 0;
  std::string remoteDir;
  {
    std::lock_guard lock(mu_);
    for (const xferRow& candidate : rows_) {
      if (candidate->dir == xferDir::Upload && candidate->state == xferState::Verifying && candidate->name == name &&
          sameFolder(msg.Path, candidate->remoteDir)) {
        row = candidate;
        break;
      }
    }
    if (!row) {
      // A refusal of the file being sent: its data stops before the next piece.
      if (error.empty() || !active_ || active_->dir != xferDir::Upload || active_->state != xferState::Active ||
          active_->name != name || !sameFolder(msg.Path, active_->remoteDir))
        return;  // late, for another folder, or for nothing this viewer sends
      row = active_;
      row->canceled = true;
      row->state = xferState::Error;
      row->err = rowText("the host refused this file: " + error);
      moveItem = std::exchange(row->moveItem, 0);
      refusedInFlight = true;
    } else if (error.empty()) {
      row->verified = true;
      row->wholeSum = true;  // the host summed the whole file it stored
      remoteDir = row->remoteDir;
    } else {
      retries = ++row->retries;
      remoteDir = row->remoteDir;
      if (retries < kUploadAttempts && !finalReason(msg.Reason)) {
        row->state = xferState::Queued;
        row->err.clear();
        row->done = 0;
        row->startAt = {};
        row->resumable = false;
        resend = true;
      } else {
        row->state = xferState::Error;
        row->err = rowText(error);
        moveItem = std::exchange(row->moveItem, 0);
      }
    }
  }
  const std::string now = stamp(clock_.wallNow());
  if (refusedInFlight) {
    logLine(base::format("[%s] %s refused by the host: %s", now, name, error));
    tellMove(row, moveItem);
    hooks_.invalidate();
    return saveUnfinished();
  }
  if (error.empty()) {
    finishXfer(row);
    return logLine(base::format("[%s] uploaded %s → %s verified", now, name, remoteDir));
  }
  if (resend) {
    logLine(base::format("[%s] %s verify FAILED (%s) — resending (attempt %d/%d)", now, name, error, retries,
                         kUploadAttempts));
    wake();
    saveUnfinished();
  } else {
    logLine(base::format("[%s] %s FAILED after %d attempts: %s", now, name, retries, error));
    tellMove(row, moveItem);
    saveUnfinished();
  }
  hooks_.invalidate();
}

}  // namespace viewerapp
