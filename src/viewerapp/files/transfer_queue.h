// transferQueue: the session's transfer list and everything that moves its rows — the per-link
// worker that runs them one at a time (highest priority first, then oldest), the uploads with
// their confirmation, the downloads with their checksum, cancelling, priority, progress and what
// happens when a row finishes or fails. Batches (the name clashes and folder trees) queue rows
// through enqueueUpload and enqueueDownload; the frame copies them with views(). It is part of
// the files object (files.h), which wires it to the session through transferHooks.
//
//   auto row = queue.enqueueUpload("/home/ana/report.pdf", "C:\\Users\\bo", "report.pdf",
//                                  /*overwrite=*/true, /*batch=*/0, "");
//   queue.worker(link);        // on the link's own task, until the link is not current
//
// Layout (one role per file):
//   transfer_queue.cpp     enqueue, cancel, remove, clear, priority, the views, a new target
//   transfer_rows.cpp      row bookkeeping: state, progress and speed, finish, fail, interrupt
//   transfer_worker.cpp    the worker, the session gate, the worker's waits
//   uploads.cpp            an upload run: resume point, kFileBegin, chunks, kFileEnd
//   verify.cpp             the confirmation of an upload: the host's verdict, the size check
//   downloads.cpp          a download run: resume point, requests, the outcome
//   download_receiver.cpp  the file channel from the host: kDownloadBegin, data, the end
//
// A download writes into a hidden sibling of its destination, "." + name + ".zvnpart", resumes
// from it, and renames it over the destination only once the row ends verified (or, from a host
// that sends no sum, once the byte count matches). A failure or a cancel deletes only that
// temporary file; a failure that can be resumed keeps it. Each run owns its partial file
// (partialDownload, partial_download.h), which makes, writes, commits and discards it.
//
// Threads: the worker runs on its link's task (one per link; it ends as soon as the session says
// its links changed and its link is no longer current); onFile and onFileResult on a link's read task; the queue's
// operations on the window's task and on tasks started from the frame; timers (the verdict wait,
// the download watchdogs, the worker's pauses) on the session's scheduler, each holding the
// session weakly; the size check of an unconfirmed upload on a task of its own.
//
// Locks: `mu_` guards the list, every row's fields, the download state and the wake-up. It is
// taken before App's `mu` would be, but nothing here calls the session with it held: it is held
// only for copies and updates, never across file or network I/O, a log line, a redraw or a hook.
// A download's file has its own lock (a leaf), held while one piece is written and hashed.
// `uploadSendMu_` orders what an upload run sends against its cancel: the run holds it from its
// look at `canceled` until the message is handed to the link (which may wait for room on a slow
// link), and the cancel holds it while it sends kFileCancel, so nothing of the file follows the
// cancel. It is taken before `mu_`, never the other way round.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/result.h"
#include "base/scheduler.h"
#include "viewerapp/files/checksum.h"
#include "viewerapp/files/partial_download.h"
#include "viewerapp/files/timings.h"
#include "viewerapp/files/transfer_row.h"
#include "wire/msg.h"

namespace viewerapp {

class client;
class fsxClient;

// File data goes in pieces of at most this many bytes, one piece per message.
inline constexpr size_t kFileChunkBytes = 131'072;
// An upload is confirmed in at most this many attempts (verdicts and size checks together).
inline constexpr int kUploadAttempts = 3;
// A download is asked for at most this many times while the host has not accepted the session.
inline constexpr int kDownloadRequests = 3;
// The list keeps at most this many rows, as long as its oldest rows are finished.
inline constexpr size_t kMaxRows = 200;

// A row's failure text is kept to at most this many bytes, with "…" where it was cut.
inline constexpr size_t kMaxRowTextBytes = 4096;
// Text for a row's failure (often with the host's own words in it): made fit to show and cut.
std::string rowText(std::string_view text);

// What a download ends with when the user cancels it.
extern const base::Error kDownloadCanceled;  // "canceled"
// What a download ends with when the host refuses it before accepting the session.
extern const base::Error kNotAcceptedYet;  // "the remote machine has not accepted the session yet"

// The next download request id from `counter`: positive, 31 bits, never 0 (ids are unique
// across the sessions of the process, which share one counter).
int64_t nextDownloadRequestID(std::atomic<uint32_t>& counter);

// A row of a move that ended, as the move sees it (copied under the queue's lock).
struct moveRowEnd {
  int batch = 0;
  int item = 0;  // 1-based
  xferDir dir = xferDir::Upload;
  xferState state = xferState::Queued;
  bool wholeSum = false;  // done and checked by a checksum over the whole file
  std::string err;
  std::string localPath;
};

// The session as the queue sees it.
struct transferHooks {
  enum class phase {
    Gone,      // the link is not the session's current link, or the session is not live
    Waiting,   // connecting, or waiting for the host to accept
    Accepted,  // the host accepted the session
  };
  std::function<phase(const std::shared_ptr<client>& link)> sessionPhase;
  // The session's current link (null without one) and whether it is still `link`.
  std::function<std::shared_ptr<client>()> currentLink;
  std::function<bool(const std::shared_ptr<client>& link)> isCurrent;
  std::function<void(std::string_view)> quiet;  // the diagnostic log
  std::function<void(std::string_view)> log;    // the session log
  std::function<void()> invalidate;
  // What a timer or a task started here keeps alive while it runs (the session).
  std::function<std::weak_ptr<void>()> owner;
  // Saves the unfinished rows (the interrupted-transfer store).
  std::function<base::Status()> persist;
  // The move item a new row of this batch counts towards (0 for none), and a move's row that ended.
  std::function<base::Result<int>(int batch)> moveItemFor;
  std::function<base::Status(const moveRowEnd& end)> moveProgress;
  // Lists the remote pane's folder again when it shows one.
  std::function<void()> relistRemote;
  // Lists the local pane again when it shows this folder (a listing that fails changes nothing).
  std::function<void(const std::string& folder)> relistLocal;
  // The local pane's note line.
  std::function<void(std::string)> noteLocal;
};

class transferQueue {
 public:
  transferQueue(transferHooks hooks, fsxClient& fsx, base::Clock& clock, base::Scheduler& scheduler,
                fileTimings timings);
  ~transferQueue();
  transferQueue(const transferQueue&) = delete;
  transferQueue& operator=(const transferQueue&) = delete;

  // [SECTION] The list (transfer_queue.cpp)
  // Queues an upload of a local file as `name` in the remote folder; refused (nothing queued,
  // the reason in the session log or the local pane's note) when the file cannot be looked at or
  // its name is not UTF-8.
  base::Result<xferRow> enqueueUpload(const std::string& localPath, const std::string& remoteDir,
                                      const std::string& name, bool overwrite, int batch,
                                      const std::string& batchName);
  // Queues a download of `name` in the remote folder to a local file; `size` as listed.
  xferRow enqueueDownload(const std::string& remoteDir, const std::string& name, const std::string& localPath,
                          int64_t size, int batch, const std::string& batchName);
  // A download batch into `folder` has been queued. The local pane is listed again (when it shows
  // `folder`) once no download is queued or running: now when the batch queued none or every one
  // already ended, else when the last download ends, however it ends. A row's end lists only its
  // file's own folder, which for a folder's files is one level below `folder`.
  void downloadBatchQueued(const std::string& folder);
  // A download of a batch that could not even be queued, as a failed row that says why: the
  // person sees where a batch stopped in the list the rest of it is in.
  xferRow addFailedDownload(const std::string& remoteDir, const std::string& name, const std::string& localPath,
                            int batch, const std::string& batchName, const std::string& why);
  // The user's cancel: a finished row is left alone; the host is told only about the active row.
  void cancelXfer(const xferRow& row);
  void removeXfer(const xferRow& row);
  void clearFinishedXfers();
  // Sets the priority of the given rows that are queued (kPrioHigh, kPrioNormal, kPrioLow).
  void setXferPrio(const std::vector<xferRow>& rows, int prio);
  std::vector<xferView> views() const;
  // Copies of the rows queued, running or verifying, in list order (the store saves them).
  std::vector<xfer> unfinishedRows() const;
  // A row saved by an earlier session, queued again as it was saved: no trim, no move, no
  // search for an earlier failed row (the caller wakes the worker and saves once for all).
  xferRow restoreRow(xfer saved);
  // Bytes moved up and down in this session.
  std::pair<int64_t, int64_t> totals() const;
  // An active row, any row in the list, or an open download file.
  bool holdsLink() const;
  // The session turned to another target: the list and the totals are forgotten.
  void reset();

  // [SECTION] The worker (transfer_worker.cpp)
  // The loop of one link; returns once `link` is no longer the session's current link.
  void worker(const std::shared_ptr<client>& link);
  // Wakes the worker (a wake-up already pending is enough).
  void wake();
  // The queued row the worker runs next, now marked as running and active; null when none.
  xferRow pickNext();
  enum class gate { Accepted, Gone, NotAccepted };
  // Waits until the host has accepted the session over `link`, at most `limit`.
  gate waitSessionAccepted(const std::shared_ptr<client>& link, base::Duration limit);

  // [SECTION] Uploads (uploads.cpp, verify.cpp)
  void runUpload(const std::shared_ptr<client>& link, const xferRow& row);
  // kFileResult from the host.
  void onFileResult(const wire::Msg& msg);

  // [SECTION] Downloads (downloads.cpp, download_receiver.cpp)
  void runDownload(const std::shared_ptr<client>& link, const xferRow& row);
  // The file channel from the host: after the 'j' tag a message, otherwise file bytes.
  void onFile(bool isMeta, std::span<const uint8_t> bytes);
  // Whether a kFsError with this name and reason is about the download being requested.
  bool errorConcernsDownload(const std::string& name, const std::string& reason) const;
  // The outcome of the download being requested (none: it finished); dropped when it already has one.
  void signalDL(std::optional<base::Error> result);
  // The link dropped or the session ended: the download's file is closed (it stays on disk to
  // resume from) and waiting workers look at their links.
  void closeDownloadFile();
  // A new link became current.
  void linkInstalled();

 private:
  // The outcome of one download request.
  struct dlOutcome {
    std::optional<base::Error> error;  // none: every byte arrived and checked out
    bool resumable = false;            // a failure the next run can continue from
  };
  // The download being requested; one at a time per session.
  struct dlState {
    xferRow row;               // null between requests
    int64_t reqID = 0;
    int64_t asked = 0;         // the offset asked for
    bool begun = false;        // kDownloadBegin came
    bool sending = false;      // begun and neither ended nor canceled by the host
    int64_t beganAt = 0;       // the offset the host began from
    int64_t announced = 0;     // the size the host announced
    int64_t recv = 0;          // bytes of this run taken so far
    base::SteadyTime heard{};  // when the host last sent something of this download
    std::shared_ptr<partialDownload> part;    // the run's partial file (partial_download.h)
    std::shared_ptr<partialDownload> dlFile;  // `part` while its file is open for this request
    std::optional<dlOutcome> outcome;
    bool unanswered = false;   // the begin watchdog found no beginning
  };
  enum class waitEnd { Ready, TimeUp, LinkGone };

  // [SECTION] Row bookkeeping (transfer_rows.cpp)
  bool xferCanceled(const xferRow& row) const;
  // The run passed the session gate: "active", unless the row was canceled meanwhile (false).
  bool startRun(const xferRow& row);
  void setProgressAbs(const xferRow& row, int64_t n);
  void addProgress(const xferRow& row, int64_t n);
  void finishXfer(const xferRow& row);
  // Finishes the row only while it is still in `from` (a verdict and a size check may race).
  bool finishXferFrom(const xferRow& row, xferState from);
  void failXfer(const xferRow& row, const std::string& text, bool resumable = false);
  // Back to "queued", resumable: the link went, a send failed, the host never confirmed.
  void pauseXfer(const xferRow& row);
  // After a row ended (done, failed or canceled): the panes listed again once its direction has
  // nothing left to do, the move told, the unfinished rows saved.
  void afterRowEnded(const xferRow& row, int moveItem);
  // A done row's pane, and the folders of the download batches queued meanwhile.
  void relistPanes(const xferRow& row);
  // Lists the local pane when it shows one of `folders` (each listed once).
  void relistFolders(std::vector<std::string> folders);
  // Whether a row of that direction is still queued or running (an upload also while verifying);
  // with mu_ held.
  bool rowsLeftLocked(xferDir dir) const;
  void saveUnfinished();
  void tellMove(const xferRow& row, int moveItem);
  void logLine(const std::string& text);

  // [SECTION] Worker waits (transfer_worker.cpp)
  // Waits under `lock` until `ready` holds, `until` passes, or the link is no longer current
  // (looked at first and whenever the session's links change, with the lock let go for the look).
  waitEnd waitOrLinkGone(std::unique_lock<std::mutex>& lock, const std::shared_ptr<client>& link,
                         const std::function<bool()>& ready, base::SteadyTime until = base::SteadyTime::max());
  // The session's links changed (a new one, a drop, an end): waiting workers look at theirs now.
  void linksChanged();
  // Sleeps for `delay` on a scheduler timer; false when the link went first. In two steps when
  // something is to be said once the timer is set.
  bool pauseFor(const std::shared_ptr<client>& link, base::Duration delay);
  std::shared_ptr<bool> armPause(base::Duration delay);
  bool waitPause(const std::shared_ptr<client>& link, const std::shared_ptr<bool>& due);
  // Runs `work` on the scheduler after `delay`, while the session is still there.
  void after(base::Duration delay, std::function<void()> work);

  // [SECTION] Upload parts (uploads.cpp)
  // Sends one message of the row's upload unless the row is canceled (false, nothing sent); a
  // send error comes back as it is.
  base::Result<bool> sendUnlessCanceled(const xferRow& row, const std::function<base::Status()>& send);
  struct resumePoint {
    int64_t offset = 0;
    std::string note;
  };
  resumePoint uploadResumePoint(const xferRow& row, int fd, int64_t size);
  // The verdict wait of a row that became "verifying" (with mu_ held).
  void armVerdictWait(const xferRow& row);
  void verifyTimedOut(const xferRow& row);
  // All bytes sent: the row waits for the host's verdict, at most verdictWait (with mu_ free);
  // its name, or none when the row was finished meanwhile. saySending then redraws, wakes the
  // worker for the next row, saves and logs.
  std::optional<std::string> startVerifying(const xferRow& row);
  void saySending(const std::string& name);

  // [SECTION] Download parts (downloads.cpp, download_receiver.cpp)
  resumePoint downloadResumePoint(const xferRow& row);
  struct awaited {
    enum { Outcome, Unanswered, LinkGone } kind = LinkGone;
    dlOutcome outcome;
  };
  awaited awaitDownloadBegin(const std::shared_ptr<client>& link, int64_t reqID);
  // Starts request `reqID` of the row into the run's partial file: fresh download state, the
  // begin watchdog.
  void beginRequest(const xferRow& row, const std::shared_ptr<partialDownload>& part, int64_t reqID, int64_t offset);
  // The request is over: its file closed; whether the host was still sending it.
  bool endRequest(int64_t reqID);
  // What the request's outcome makes of the row and of the run's partial file.
  void endDownload(const std::shared_ptr<client>& link, const xferRow& row, partialDownload& part, int64_t reqID,
                   const awaited& result);
  void onDownloadBegin(const wire::Msg& msg);
  void onDownloadEnd(const wire::Msg& msg);
  void onDownloadCancel();
  void onDownloadData(std::span<const uint8_t> bytes);
  // The outcome of request `reqID` (with mu_ held); false when it has one already or is over.
  bool setOutcomeLocked(int64_t reqID, dlOutcome outcome);
  void setOutcome(int64_t reqID, dlOutcome outcome);
  // The idle watchdog of a begun download: looks again after `delay`.
  void watchIdle(int64_t reqID, base::Duration delay);

  const transferHooks hooks_;
  fsxClient& fsx_;
  base::Clock& clock_;
  base::Scheduler& scheduler_;
  const fileTimings timings_;

  std::mutex uploadSendMu_;               // an upload's sends against its cancel (see Locks)
  mutable std::mutex mu_;
  std::condition_variable_any changed_;   // with mu_: a wake-up, a download's news, a timer
  std::vector<xferRow> rows_;             // (mu_) oldest first
  xferRow active_;                        // (mu_) the row the newest worker runs
  bool xferWake_ = false;                 // (mu_) a wake-up for the worker is pending
  uint64_t linkEpoch_ = 0;                // (mu_) grows whenever the session's links change
  int64_t totalUp_ = 0, totalDown_ = 0;   // (mu_)
  base::SteadyTime lastProgInval_{};      // (mu_) one redraw gate for all rows
  dlState dl_;                            // (mu_)
  std::vector<std::string> batchFolders_; // (mu_) where download batches went, listed at the last end
  std::atomic<bool> persistSaid_{false};  // the store's absence was said once
  std::atomic<bool> moveSaid_{false};
};

}  // namespace viewerapp
