// A download run: the session gate, where to continue (the hidden temporary file an earlier run
// left), the request (kFsGet, asked again after a pause while the host has not accepted the
// session), the wait for the host to begin and to end, and what the outcome makes of the row.
// The bytes themselves arrive on the link's read task (download_receiver.cpp).
#include <sys/stat.h>

#include <atomic>

#include "base/format.h"
#include "viewerapp/files/transfer_queue.h"
#include "viewerapp/session/file_services.h"
#include "viewerapp/session/link_client.h"
#include "viewerapp/session/session_texts.h"
#include "wire/message_kinds.h"

namespace viewerapp {
namespace {

constexpr std::string_view kNeverAccepted = "the remote machine never accepted the session — start this transfer again";
constexpr std::string_view kPartGone =
    "the partly-downloaded file is no longer on this computer — downloading it again from the beginning";
constexpr std::string_view kNeverAnswered =
    "the remote machine never answered the request for this file — start the transfer again";

// The request ids of all sessions of the process.
std::atomic<uint32_t> requestCounter{0};

}  // namespace

int64_t nextDownloadRequestID(std::atomic<uint32_t>& counter) {
  for (;;) {
    const int64_t id = (counter.fetch_add(1) + 1) & 0x7FFFFFFF;
    if (id != 0) return id;
  }
}

transferQueue::resumePoint transferQueue::downloadResumePoint(const xferRow& row) {
  bool resumable;
  std::string temp;
  {
    std::lock_guard lock(mu_);
    // A move's copy starts from byte 0, so that its checksum covers the whole file before the
    // original is deleted.
    resumable = std::exchange(row->resumable, false) && row->moveItem == 0;
    temp = downloadTempPath(row->localPath);
  }
  if (!resumable) return {};
  struct stat info {};
  if (::lstat(temp.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 1) return {0, std::string(kPartGone)};
  return {info.st_size, ""};
}

void transferQueue::beginRequest(const xferRow& row, const std::shared_ptr<partialDownload>& part, int64_t reqID,
                                 int64_t offset) {
  std::shared_ptr<partialDownload> stale;
  {
    std::lock_guard lock(mu_);
    stale = std::move(dl_.dlFile);
    dl_ = dlState{};
    dl_.row = row;
    dl_.part = part;
    dl_.reqID = reqID;
    dl_.asked = offset;
    row->reqID = reqID;
  }
  if (stale) stale->close();  // kept on disk
  // The host has this long to begin; once it has, only its silence ends the download.
  after(timings_.downloadBeginWait, [this, reqID] {
    {
      std::lock_guard lock(mu_);
      if (dl_.reqID != reqID || dl_.begun || dl_.outcome) return;
      dl_.unanswered = true;
    }
    changed_.notify_all();
  });
}

bool transferQueue::endRequest(int64_t reqID) {
  std::shared_ptr<partialDownload> open;
  bool sending;
  {
    std::lock_guard lock(mu_);
    if (dl_.reqID != reqID) return false;
    sending = dl_.sending;
    open = std::move(dl_.dlFile);
    dl_ = dlState{};
  }
  if (open) open->close();  // after a piece being written into it now
  return sending;
}

transferQueue::awaited transferQueue::awaitDownloadBegin(const std::shared_ptr<client>& link, int64_t reqID) {
  std::unique_lock lock(mu_);
  const waitEnd end =
      waitOrLinkGone(lock, link, [&] { return dl_.reqID != reqID || dl_.outcome.has_value() || dl_.unanswered; });
  awaited out;
  if (dl_.reqID == reqID && dl_.outcome) {
    out.kind = awaited::Outcome;
    out.outcome = *dl_.outcome;
  } else if (dl_.reqID == reqID && dl_.unanswered) {
    out.kind = awaited::Unanswered;
  } else {
    (void)end;
    out.kind = awaited::LinkGone;
  }
  return out;
}

void transferQueue::runDownload(const std::shared_ptr<client>& link, const xferRow& row) {
  switch (waitSessionAccepted(link, timings_.acceptWait)) {
    case gate::Gone: return pauseXfer(row);
    case gate::NotAccepted:
      hooks_.quiet("xfer: down not started — the session was never accepted");
      return failXfer(row, std::string(kNeverAccepted));
    case gate::Accepted: break;
  }
  if (!startRun(row)) return;  // canceled while it waited

  const resumePoint from = downloadResumePoint(row);
  std::string remoteDir, name, localPath;
  int64_t mtime;
  {
    std::lock_guard lock(mu_);
    row->resumedFrom = from.offset;
    row->resumeNote = from.note;
    localPath = row->localPath;
    remoteDir = row->remoteDir;
    name = row->name;
    mtime = row->remoteMtime;
  }
  setProgressAbs(row, from.offset);
  if (!from.note.empty()) hooks_.quiet(base::format("xfer: down resume impossible — %s", from.note));

  // Kept on disk when this run ends neither committed nor discarded.
  const auto part = std::make_shared<partialDownload>(localPath);
  awaited result;
  int64_t reqID = 0;
  for (int attempt = 1;; ++attempt) {
    reqID = nextDownloadRequestID(requestCounter);
    beginRequest(row, part, reqID, from.offset);
    hooks_.quiet(base::format("xfer: down start offset=%d attempt=%d", from.offset, attempt));
    wire::Msg get{.Kind = wire::kind::kFsGet};
    get.ID = reqID;
    get.Path = remoteDir;
    get.Name = name;
    get.Offset = from.offset;
    get.Mtime = mtime;
    if (auto sent = link->sendCtrl(get); !sent) {
      endRequest(reqID);
      return pauseXfer(row);
    }
    result = awaitDownloadBegin(link, reqID);
    const bool refused = result.kind == awaited::Outcome && result.outcome.error &&
                         result.outcome.error->is(kNotAcceptedYet);
    if (!refused || attempt >= kDownloadRequests) break;
    // The host has not accepted the session yet: ask again once it has, a little later.
    endRequest(reqID);
    const base::Duration pause = attempt == 1 ? timings_.notAcceptedRetryFirst : timings_.notAcceptedRetrySecond;
    const auto due = armPause(pause);
    hooks_.quiet(base::format("xfer: down refused before the session was accepted — asking again in %s", pause));
    if (!waitPause(link, due)) {
      result.kind = awaited::LinkGone;
      break;
    }
    const gate again = waitSessionAccepted(link, timings_.acceptWait);
    if (again == gate::Gone) result.kind = awaited::LinkGone;
    if (again != gate::Accepted) break;  // not accepted in time: the refusal stands
  }
  endDownload(link, row, *part, reqID, result);
}

void transferQueue::endDownload(const std::shared_ptr<client>& link, const xferRow& row, partialDownload& part,
                                int64_t reqID, const awaited& result) {
  const bool hostSending = endRequest(reqID);
  std::string localPath, name;
  bool verified;
  {
    std::lock_guard lock(mu_);
    if (row->canceled) return;  // the cancel told the host and removed the temporary file
    localPath = row->localPath;
    name = row->name;
    verified = row->verified;
  }
  const bool dropped = result.kind == awaited::LinkGone ||
                       (result.kind == awaited::Outcome && result.outcome.error &&
                        result.outcome.error->is(kConnectionDropped));
  if (dropped) return pauseXfer(row);  // the next run continues from the temporary file

  // The host may still be sending what this run no longer takes: stop it.
  if ((hostSending || result.kind == awaited::Unanswered) && hooks_.isCurrent(link))
    (void)link->sendCtrl(wire::Msg{.Kind = wire::kind::kFsCancel});

  if (result.kind == awaited::Unanswered) {
    hooks_.quiet(base::format("xfer: down no answer after %s — failing the row", timings_.downloadBeginWait));
    return failXfer(row, std::string(kNeverAnswered), /*resumable=*/true);
  }
  if (const auto& error = result.outcome.error) {
    if (!result.outcome.resumable) part.discard();
    return failXfer(row, error->text(), result.outcome.resumable);
  }
  // Every byte arrived and checked out: the file takes its place only now.
  if (auto committed = part.commit(); !committed) return failXfer(row, committed.error().text());
  finishXfer(row);
  logLine(verified ? base::format("[%s] downloaded %s → %s verified", stamp(clock_.wallNow()), name, localPath)
                   : base::format("[%s] downloaded %s → %s (host too old to verify the transfer)",
                                  stamp(clock_.wallNow()), name, localPath));
}

}  // namespace viewerapp
