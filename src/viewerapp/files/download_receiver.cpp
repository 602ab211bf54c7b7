// The file channel from the host, on a link's read task: kDownloadBegin opens the temporary
// file, the data is written into it and hashed, kDownloadEnd checks the byte count and the
// checksum and hands the outcome to the run (downloads.cpp), which renames the file into place.
// Whatever the host sends is checked against what this viewer asked for: an answer to another
// request, a beginning at a byte nobody asked for, and data past the announced size are refused.
#include "base/format.h"
#include "base/text.h"
#include "viewerapp/files/transfer_queue.h"
#include "wire/codec.h"
#include "wire/message_kinds.h"

namespace viewerapp {
namespace {

constexpr std::string_view kTooMuchData = "the remote machine sent more data than the file holds — the download was stopped";
constexpr std::string_view kStoppedSending =
    "the remote machine stopped sending this file — start the transfer again to continue where it stopped";

}  // namespace

// [SECTION] Outcomes

bool transferQueue::setOutcomeLocked(int64_t reqID, dlOutcome outcome) {
  if (!dl_.row || dl_.reqID != reqID || dl_.outcome) return false;
  dl_.outcome = std::move(outcome);
  return true;
}

void transferQueue::setOutcome(int64_t reqID, dlOutcome outcome) {
  std::shared_ptr<partialDownload> open;
  {
    std::lock_guard lock(mu_);
    if (!setOutcomeLocked(reqID, std::move(outcome))) return;
    if (dl_.outcome->error) open = std::move(dl_.dlFile);  // a failed download takes nothing more
  }
  if (open) open->close();  // closed before the run hears of the outcome
  changed_.notify_all();
}

void transferQueue::signalDL(std::optional<base::Error> result) {
  {
    std::lock_guard lock(mu_);
    if (!setOutcomeLocked(dl_.reqID, dlOutcome{std::move(result), false})) return;  // none asked, or decided
  }
  changed_.notify_all();
}

bool transferQueue::errorConcernsDownload(const std::string& name, const std::string& reason) const {
  std::lock_guard lock(mu_);
  const xferRow& row = dl_.row;
  return row && !row->canceled && (name == row->name || (name.empty() && reason.empty()));
}

void transferQueue::closeDownloadFile() {
  std::shared_ptr<partialDownload> open;
  {
    std::lock_guard lock(mu_);
    open = std::move(dl_.dlFile);
    ++linkEpoch_;
  }
  if (open) open->close();  // the file stays on disk: the next run continues from it
  changed_.notify_all();
}

void transferQueue::linkInstalled() { linksChanged(); }

// [SECTION] The file channel

void transferQueue::onFile(bool isMeta, std::span<const uint8_t> bytes) {
  if (!isMeta) return onDownloadData(bytes);
  auto msg = wire::decodeMsg(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!msg) return;  // not a message: nothing a download can use
  if (msg->Kind == wire::kind::kDownloadBegin) return onDownloadBegin(*msg);
  if (msg->Kind == wire::kind::kDownloadEnd) return onDownloadEnd(*msg);
  if (msg->Kind == wire::kind::kDownloadCancel) return onDownloadCancel();
}

void transferQueue::onDownloadBegin(const wire::Msg& msg) {
  xferRow row;
  std::shared_ptr<partialDownload> part;
  int64_t reqID, asked;
  {
    std::lock_guard lock(mu_);
    row = dl_.row;
    if (!row || !dl_.part || dl_.outcome) return;
    reqID = dl_.reqID;
    if (msg.ID == 0 || msg.ID == reqID) {
      if (!msg.Name.empty() && msg.Name != row->name) return;  // about another file
    }
    part = dl_.part;
    asked = dl_.asked;
  }
  if (msg.ID != 0 && msg.ID != reqID) {
    hooks_.quiet("xfer: down begin answers a request this viewer abandoned — ignored");
    return;
  }

  auto refuse = [&](std::string text, bool resumable) {
    {
      std::lock_guard lock(mu_);
      if (dl_.reqID != reqID) return;
      dl_.begun = dl_.sending = true;  // the host sends from here on: the run stops it
    }
    setOutcome(reqID, dlOutcome{base::Error(std::move(text)), resumable});
  };
  if (msg.Offset < 0 || msg.Size < 0 || msg.Offset > msg.Size)
    return refuse(base::format("the remote machine began the download at byte %d of a file of %d bytes — start the "
                               "transfer again",
                               msg.Offset, msg.Size),
                  false);
  if (msg.Offset != 0 && msg.Offset != asked)
    return refuse(base::format("the remote machine offered to continue from byte %d, but byte %d was asked for — "
                               "start the transfer again",
                               msg.Offset, asked),
                  true);

  if (auto opened = part->open(msg.Offset, msg.Size - msg.Offset); !opened) return refuse(opened.error().text(), false);

  std::string restartLine;
  bool timeChanged = false;
  {
    std::unique_lock lock(mu_);
    if (dl_.reqID != reqID || dl_.row != row || row->canceled || dl_.outcome) {
      lock.unlock();
      return part->close();  // kept on disk
    }
    dl_.dlFile = part;
    dl_.begun = dl_.sending = true;
    dl_.beganAt = msg.Offset;
    dl_.announced = msg.Size;
    dl_.recv = 0;
    dl_.heard = clock_.now();
    row->size = msg.Size;
    row->done = msg.Offset;
    row->verified = false;
    row->wholeSum = false;
    if (row->resumedFrom > 0 && msg.Offset == 0) {
      const bool changed = msg.Mtime != 0 && row->remoteMtime != 0 && msg.Mtime != row->remoteMtime;
      row->resumeNote = changed ? "the file changed on the remote machine, so the part already here is stale — "
                                  "downloading it again from the beginning"
                                : "the remote machine could not continue from the part already here — downloading "
                                  "it again from the beginning";
      restartLine = base::format("xfer: down resume refused — asked offset=%d, host began at 0 (mtime %d→%d)",
                                 row->resumedFrom, row->remoteMtime, msg.Mtime);
      row->resumedFrom = 0;
    } else if (msg.Offset > 0) {
      row->resumedFrom = msg.Offset;
      row->resumeNote.clear();
    }
    timeChanged = row->remoteMtime != msg.Mtime;
    row->remoteMtime = msg.Mtime;
  }
  if (!restartLine.empty()) hooks_.quiet(restartLine);
  // The partial copy is made from here on: the transfers file learns the file's time now, so a
  // program that ends without saving again (a crash, a kill) still asks with it next time.
  if (timeChanged) saveUnfinished();
  watchIdle(reqID, timings_.downloadIdleLimit);
  hooks_.invalidate();
}

void transferQueue::watchIdle(int64_t reqID, base::Duration delay) {
  after(delay, [this, reqID] {
    base::Duration left;
    {
      std::lock_guard lock(mu_);
      if (dl_.reqID != reqID || !dl_.sending || dl_.outcome) return;
      const base::Duration silent = clock_.now() - dl_.heard;
      left = timings_.downloadIdleLimit - silent;
      if (left <= base::Duration::zero()) {
        // The host stopped sending: what came so far stays for the next run to continue from.
        setOutcomeLocked(reqID, dlOutcome{base::Error(std::string(kStoppedSending)), true});
      }
    }
    if (left > base::Duration::zero()) return watchIdle(reqID, left);
    changed_.notify_all();
  });
}

void transferQueue::onDownloadData(std::span<const uint8_t> bytes) {
  const auto n = static_cast<int64_t>(bytes.size());
  std::shared_ptr<partialDownload> open;
  xferRow row;
  int64_t reqID;
  bool tooMuch = false;
  {
    std::lock_guard lock(mu_);
    if (!dl_.dlFile) return;  // nothing open: not for a download this viewer takes now
    reqID = dl_.reqID;
    row = dl_.row;
    tooMuch = n > dl_.announced - dl_.beganAt - dl_.recv;
    if (tooMuch) {
      open = std::move(dl_.dlFile);  // nothing of this piece is written
      setOutcomeLocked(reqID, dlOutcome{base::Error(std::string(kTooMuchData)), false});
    } else {
      dl_.recv += n;
      dl_.heard = clock_.now();
      open = dl_.dlFile;
    }
  }
  if (tooMuch) {
    open->close();  // closed before the run hears of the outcome
    return changed_.notify_all();
  }

  // The error is this piece's, or (written on a task) an earlier one's.
  if (auto written = open->write(bytes); !written) return setOutcome(reqID, dlOutcome{written.error(), false});
  addProgress(row, n);
}

void transferQueue::onDownloadEnd(const wire::Msg& msg) {
  std::shared_ptr<partialDownload> open;
  int64_t reqID, recv, beganAt, announced;
  bool idMismatch = false;
  {
    std::lock_guard lock(mu_);
    reqID = dl_.reqID;
    idMismatch = msg.ID != 0 && reqID != 0 && msg.ID != reqID;
    if (!idMismatch) {
      if (!dl_.row || !dl_.begun || dl_.outcome) return;
      open = std::move(dl_.dlFile);
      dl_.sending = false;
      recv = dl_.recv;
      beganAt = dl_.beganAt;
      announced = dl_.announced;
    }
  }
  if (idMismatch) {
    hooks_.quiet("xfer: down end answers a request this viewer abandoned — ignored");
    return;
  }
  if (!open) return;
  // Every piece written and hashed (one another task is still handing over goes in first), and
  // the file closed.
  const base::Result<std::string> sum = open->finish();
  open.reset();

  dlOutcome outcome;
  if (!sum) {
    outcome.error = sum.error();
  } else if (recv != msg.Size) {
    outcome.error = base::Error(base::format("incomplete download: received %d bytes, the host sent %d", recv, msg.Size));
  } else if (beganAt + recv != announced) {
    outcome.error = base::Error(base::format(
        "incomplete download: received %d of the %d bytes the remote machine announced", beganAt + recv, announced));
  } else if (!msg.Sum.empty() && msg.Sum != *sum) {
    outcome.error = base::Error(base::format("checksum mismatch: the file arrived corrupted (sha256 %s, host %s)",
                                             shortSum(*sum), shortSum(base::printableText(msg.Sum))));
  }
  {
    std::lock_guard lock(mu_);
    if (dl_.reqID != reqID) return;
    if (!outcome.error && !msg.Sum.empty()) {
      dl_.row->verified = true;
      dl_.row->wholeSum = beganAt == 0;  // the sum of a resumed run covers only its own bytes
    }
    if (!setOutcomeLocked(reqID, std::move(outcome))) return;
  }
  changed_.notify_all();
}

void transferQueue::onDownloadCancel() {
  std::shared_ptr<partialDownload> open;
  int64_t reqID;
  {
    std::lock_guard lock(mu_);
    if (!dl_.row || !dl_.row->canceled) return;  // a cancel nobody here asked for changes nothing
    open = std::move(dl_.dlFile);
    dl_.sending = false;
    reqID = dl_.reqID;
  }
  if (open) open->close();
  setOutcome(reqID, dlOutcome{kDownloadCanceled, false});
}

}  // namespace viewerapp
