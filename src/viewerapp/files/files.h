// viewerapp/files: the session's files object — the two panes' models, remote file calls, the
// transfer queue, resumable transfers, moves and the network drive.
//
// Files: the files object of one session — everything the session does with files: the two file
// panes, the remote file calls, the transfer queue with its uploads and downloads, the
// interrupted-transfer store, moves and the network drive. It is the session's
// FileServices (session/file_services.h): App owns one for its whole life, made with a reference
// to the App, and reaches it only through that seam; the window copies the panes through view().
//
// Layout of files/ (one role per file):
//   files.h, files.cpp      this object, its lock, the seam's entry points
//   timings.h               every time limit and interval of the files work (fileTimings)
//   fsx.h, fsx.cpp          the remote file calls: ids, waiters, time limit, the log gate
//   fsx_replies.h/.cpp      the calls' requests and the reading of their answers (pure)
//   remote_paths.h/.cpp     remote path rules: remoteSep, remoteJoin, parentOfRemotePath
//   panes.cpp               browsing: the local listing, the remote request and its watchdog,
//                           going up
//   remote_pane.cpp         the remote pane: its requests, the host's listings and errors
//                           (kFsListing, kFsError), its note and completions
//   pane_ops_local.cpp      new folder, rename and delete in the local pane
//   pane_ops_remote.cpp     new folder, rename and delete in the remote pane
//   pane_names.h/.cpp       which names the pane operations take, and their notes (pure)
//   local_remove.h/.cpp     deleting a local item with what it holds, within its file system
//   remote_suggest.cpp      the completions of the remote path editor
//   drive.h, drive.cpp      the network drive (driveServer, an object of its own held here)
//   fusefs.h, fusefs.cpp    the drive's file system over the remote file calls (driveFS)
//   fusefs_host.h/.cpp      libfuse, loaded at run time, serving a driveFS
//   mount.h, mount.cpp      mount points, clearing one, unmounting, the sweep of stale drives
//   transfer_*.h/.cpp,      the transfer queue (transfer_queue.h: rows, worker, uploads with
//   uploads, verify,        their confirmation, downloads with their checksum, cancel, progress)
//   download*.cpp, checksum
//   transfers.cpp           the queue wired to the session, and the local pane's relisting
//   batches.cpp, batch_*    selections and folder trees as batches, the overwrite prompt
//   resume.cpp, xfer_*      the transfers file and the resume offer
//   move_plan.h/.cpp        a move's records, its paste plan and its texts (pure)
//   moves.cpp               cut, paste, starting a move and following its rows
//   move_delete.cpp         deleting a moved original once its copies verified, halting, the ends
//   screen_drop.cpp         files dropped on the remote picture, into the folder the host names
//
// Threads: calls arrive on the link's read task (answers, file data, listings), the window task
// (browse, view), the connect, reconnect and disconnect tasks, and tasks started from the frame;
// remote file calls block their own caller (any thread). Timers (the listing watchdog, later the
// confirmation and open-copy waits) run on the session's scheduler (App::scheduler, on the
// session clock) and only start tasks or set fields; each holds the App weakly, so a timer that
// fires after the session is gone does nothing.
//
// Locks, in order: `mu_` (this object's file state: the two panes, the cut and the moves) or the
// transfer queue's own lock (the transfer list and the download; never held together with `mu_`)
// → App's `mu` → the registry. `mu_` may take App's `mu` while held and
// is never taken under it (App never calls in with `mu` held). fsxClient's lock and its waiters'
// are leaves, never held while another lock is taken. No lock is held across file or network
// I/O, a log line, a redraw or a callback.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "platform/opener.h"
#include "viewerapp/files/batch_names.h"
#include "viewerapp/files/batch_records.h"
#include "viewerapp/files/drive.h"
#include "viewerapp/files/fsx.h"
#include "viewerapp/files/local_remove.h"
#include "viewerapp/files/move_plan.h"
#include "viewerapp/files/timings.h"
#include "viewerapp/files/transfer_queue.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/session/file_services.h"

namespace viewerapp {

class App;

// A kFsListing from the host applied to the remote pane: a numbered listing must answer the
// latest request; an unnumbered one (sent unasked) is taken while a listing is pending or when it
// refreshes the folder shown. True when it was applied. No lock of its own: onListing holds the
// files object's lock around it; the entries are made from the listing beforehand, outside it.
bool applyRemoteListing(remotePane& pane, const wire::Msg& listing, dirListing entries);

// A drop target answer without a folder.
extern const base::Error kNoDropFolder;  // "files: the host named no folder there"

struct filesOptions {
  fileTimings timings{};
  // The gate of the remote calls' diagnostic lines; the process-wide one when null.
  fsxLogGate* fsxGate = nullptr;
  // How a local delete tells another file system (tests name their own mounts).
  localRemoveOptions removal{};
  driveOptions drive{};
  // The saver of the transfers file; the process's when null.
  xferSaver* saver = nullptr;
  // Where an opened copy goes (openedCopyPath when empty); its opener is the drive's.
  std::function<base::Result<std::string>(std::string_view name)> openedCopyPath;
  // The names in a local folder an upload walks, in any order; nullopt when it cannot be read
  // (the folder's own listing when empty; tests refuse one where permissions do not bind root).
  std::function<std::optional<std::vector<std::string>>(const std::string& folder)> readFolder;
};

// What a remote file is called here when the host gives no usable name.
inline constexpr std::string_view kDownloadFallbackName = "download.bin";
// Remote folders below this depth (the chosen folder being 0) are not downloaded.
inline constexpr int kMaxDownloadDepth = 64;
// The failed row a download tree gets where it stops for being deeper (%d: kMaxDownloadDepth).
inline constexpr std::string_view kTooDeepRowText =
    "not downloaded: the remote folders go deeper than %d levels here, so the download of this folder tree stopped";
// Local folders below this depth are not walked (they count as skipped).
inline constexpr int kMaxUploadDepth = 256;

// A batch that belongs to a move between the panes: the move item its rows count towards.
struct moveStamp {
  int batch = 0;
  int item = 0;  // 1-based
};

class Files final : public FileServices {
 public:
  explicit Files(App& app, filesOptions options = {});
  ~Files() override;
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // [SECTION] Per link (files.cpp)
  void linkInstalled() override;
  void transferWorker(std::shared_ptr<client> link) override;

  // [SECTION] From the host (files.cpp)
  void onFile(bool isMeta, std::span<const uint8_t> bytes) override;
  void onFileResult(const wire::Msg& msg) override;
  void onFsxAnswer(const wire::Msg& msg) override { fsx_.answer(msg); }
  // (remote_pane.cpp)
  void onListing(const wire::Msg& msg) override;
  void onFsError(const wire::Msg& msg) override;

  // [SECTION] Panes (panes.cpp)
  void localBrowse(const std::string& dir, const std::string& child) override;
  void remoteBrowse(const std::string& path, const std::string& child) override;
  void setLocalNote(std::string text) override;
  filesView view() override;
  void localUp() override;
  void remoteUp() override;

  // [SECTION] Remote pane (remote_pane.cpp)
  void setRemoteNote(std::string text) override;
  void remoteRequestLost() override;
  // A remote listing request as it starts: its number (for kFsList), the listing version it
  // starts from and the link to send it on (none without one).
  struct remoteListing {
    int64_t id = 0;
    int64_t listVer = 0;
    std::shared_ptr<client> link;
  };
  // A new request: the pane waits for it; its error and note are cleared. Redraws.
  remoteListing beginRemoteListing();
  // The request could not be sent (no link): the pane stops waiting and shows `error`. Redraws.
  void failRemoteListing(std::string error);
  // The watchdog of request `id`: when that request is still the latest, no listing was applied
  // since it began and the pane shows no error or note, the pane stops waiting and shows
  // `error`; true then (the caller redraws).
  bool remoteListingUnanswered(int64_t id, int64_t listVer, std::string error);
  // The remote pane's folder and the folder above it, as the host gave them.
  std::pair<std::string, std::string> remoteFolder() const;
  // A new completion request of the remote path editor: its number.
  int64_t beginRemoteSuggest();
  // The completions of request `seq`: they replace the list only while no newer request began.
  // Redraws either way.
  void setRemoteSug(int64_t seq, std::vector<std::string> list);

  // [SECTION] Remote path completion (remote_suggest.cpp)
  void computeRemoteSuggest(const std::string& typed) override;

  // [SECTION] Pane operations (pane_ops_local.cpp, pane_ops_remote.cpp)
  void newLocalFolder(const std::string& dir, const std::string& name) override;
  void newRemoteFolder(const std::string& dir, const std::string& name) override;
  void renameLocal(const std::string& dir, const std::string& from, const std::string& to) override;
  void renameRemote(const std::string& dir, const std::string& from, const std::string& to) override;
  void deleteLocalItems(const std::string& dir, const std::vector<wire::DirEntry>& entries) override;
  void deleteRemoteItems(const std::string& dir, const std::vector<wire::DirEntry>& entries) override;

  // [SECTION] Transfers and drive (files.cpp)
  void offerResume() override;
  void signalDL(std::optional<base::Error> result) override;
  void closeDownloadFile() override;
  bool transferHoldsLink() override;
  void stopDrive() override;
  void resetForNewTarget() override;
  driveCheck checkDriveDriver() override {
    const driverCheck check = drive_->driveDriverCheck();
    return {check.ok, check.hint};
  }
  void mountDrive(const std::string& folder) override { drive_->mountDrive(folder); }
  void unmountDrive() override { drive_->unmountDrive(); }
  void openDrive() override { drive_->openDrive(); }
  std::string driveMount() override { return drive_->driveMount(); }
  std::string driveMsg() override { return drive_->driveMsg(); }

  // [SECTION] Batches (batches.cpp, batch_trees.cpp, open_copy.cpp). Each runs on a task of its
  // own: it calls the host and the disk.
  // Uploads local items into `remoteDir` (the remote pane's folder when empty).
  void armUploadBatchInto(const std::string& remoteDir, const std::vector<std::string>& localPaths);
  // Downloads items of the remote pane's folder into `localDir` (the local pane's when empty).
  void armDownloadBatchInto(const std::string& localDir, const std::vector<wire::DirEntry>& entries);
  // The batches waiting for the overwrite decision, oldest first.
  std::optional<pendOverwrite> takeOverPrompt();
  void resolveOverwrite(const pendOverwrite& prompt, overwriteChoice choice);
  batchTag newBatch(std::string name);
  struct treeCount {
    int files = 0;    // rows queued
    int skipped = 0;  // entries left out: unreadable, a link, not a file or folder
  };
  // One local item with everything below it into `remoteDir` as `name` (a free name first unless
  // plain, from `index`).
  base::Result<treeCount> uploadTree(const std::string& localPath, const std::string& remoteDir, std::string name,
                                     bool plain, remoteNames* index, const batchTag& batch);
  // One remote item of `remoteDir` with everything below it into `localDir`.
  base::Status downloadTreeDepth(const std::string& remoteDir, const std::string& localDir, bool plain, int depth,
                                 const wire::DirEntry& entry, const batchTag& batch);
  // Where uploads now queued, running or verifying are going (remote folder joined with name).
  std::set<std::string> liveUploadDests();
  // Downloads a remote file into the opened-copies folder and opens it once it is done.
  void openRemoteCopy(const std::string& remoteDir, const std::string& name);

  // [SECTION] Drops on the remote picture (screen_drop.cpp)
  // Uploads `paths` into the remote folder under the point (x, y) of the remote screen (fractions
  // of the picture), or into the remote pane's folder when the host names none. Calls the host:
  // on a task of its own.
  void uploadDroppedOnScreen(const std::vector<std::string>& paths, double x, double y);
  // The folder the last such drop went to and when (session clock); empty before any.
  struct dropDestination {
    std::string path;
    base::SteadyTime at{};
  };
  dropDestination lastDropDestination() const;

  // [SECTION] Interrupted transfers (resume.cpp)
  // Hands this session's unfinished rows to the saver (copied when it writes).
  base::Status persistXfers();
  bool hasResumePrompt() const;
  std::vector<persistedXfer> resumePrompt() const;
  // Queues the offered rows again (resumable), but those whose local side is gone.
  void resumeFromPrompt();
  // Forgets the offer and removes this host's saved rows.
  void discardResume();

  // [SECTION] Moves between the panes (moves.cpp, move_delete.cpp)
  // The pane keyboard's cut (ignored without entries or a folder; replaces the cut there was) and
  // its copy, which forgets the cut.
  void setCut(bool remote, const std::string& dir, const std::vector<wire::DirEntry>& entries);
  void clearCut();
  std::optional<cutMarker> cut() const;
  // The cut names when the cut was made in that pane in exactly that folder (to mark its rows).
  std::optional<std::set<std::string>> cutNamesFor(bool remote, const std::string& dir) const;
  // A paste in a pane: a plan kept for the confirmation (pendingMove), or a refusal in that
  // pane's note; not handled without a cut (the paste is then a plain copy).
  struct pasteAnswer {
    std::optional<pendMove> plan;
    bool handled = false;
  };
  pasteAnswer movePastePlan(bool destRemote, const std::string& destDir);
  // The paste waiting for the confirmation; Move starts it on a task of its own, Cancel keeps
  // the cut.
  std::optional<pendMove> pendingMove() const;
  void confirmMove();
  void cancelMove();
  // Takes the cut and moves its items into `destDir` of the other side. Calls the host and the
  // disk: on a task of its own.
  void startMove(bool destRemote, const std::string& destDir);
  // The move item a new row of `batch` counts towards ({0, 0} for none), counted as pending.
  base::Result<moveStamp> moveStampFor(int batch);
  // A row of a move has ended: the move goes on, deletes an original, or stops.
  base::Status moveProgress(const moveRowEnd& end);
  // Copies of the moves still registered (stopped ones included), by batch.
  std::map<int, moveIntent> movesView() const;

  // [SECTION] For the work built on this object
  App& app() { return app_; }
  fsxClient& fsx() { return fsx_; }
  driveServer& drive() { return *drive_; }
  transferQueue& transfers() { return xfers_; }
  const fileTimings& timings() const { return timings_; }

 private:
  // After a download: the local pane is listed again when it shows `folder` (transfers.cpp). A
  // listing that fails changes nothing.
  void relistLocalIfShowing(const std::string& folder);
  // The session as the transfer queue sees it (transfers.cpp).
  static transferHooks queueHooks(App& app, Files& files);

  App& app_;
  const fileTimings timings_;
  const localRemoveOptions removal_;
  fsxClient fsx_;
  transferQueue xfers_;
  // After fsx_, whose calls its callbacks make: it goes first.
  std::unique_ptr<driveServer> drive_;

  // Batches and the store (batches.cpp, batch_trees.cpp, open_copy.cpp, resume.cpp).
  struct uploadWalk;
  void setOverPrompt(pendOverwrite prompt);
  void watchOpenCopy(const xferRow& row, const std::string& path);
  std::vector<persistedXfer> unfinishedForSave(const std::string& host);

  // Moves (moves.cpp, move_delete.cpp).
  using moveRef = std::shared_ptr<moveIntent>;
  void putCutBack(const cutMarker& cut);
  bool moveHalt(const moveRef& intent);
  void cancelQueuedOfBatch(int batch);
  void moveStop(const moveRef& intent, const std::string& name, std::string_view reason);
  void moveKeptOriginal(const moveRef& intent, const std::string& name, std::string_view reason);
  void moveDeleted(const moveRef& intent, size_t index);
  void moveDeleteSource(const moveRef& intent, size_t index);
  void confirmRemoteDelete(const moveRef& intent, size_t index, const std::string& path, size_t check);
  void checkRemoteDeleted(const moveRef& intent, size_t index, const std::string& path, size_t check);
  // Whether the move still counts (registered, not stopped) and its item not yet deleted (mu_).
  bool moveLiveLocked(const moveRef& intent, size_t index) const;

  xferSaver& saver_;
  platform::Opener& opener_;
  const std::function<base::Result<std::string>(std::string_view)> copyPath_;
  const std::function<std::optional<std::vector<std::string>>(const std::string&)> readFolder_;

  mutable std::mutex mu_;
  localPane local_;    // (mu_)
  remotePane remote_;  // (mu_)
  int64_t nextBatch_ = 0;                    // (mu_) the last batch id given out
  std::deque<pendOverwrite> overPrompt_;     // (mu_) oldest first
  bool resumeAsked_ = false;                 // (mu_) the offer was made (or found empty) for this target
  std::vector<persistedXfer> resumePrompt_;  // (mu_) the pending offer
  std::optional<cutMarker> cutMark_;         // (mu_) at most one cut
  std::optional<pendMove> pendMove_;         // (mu_) the paste waiting for its confirmation
  std::map<int, moveRef> moves_;             // (mu_) running moves by batch, stopped ones stay
  moveStamp moveStamp_;                      // (mu_) the item whose copies are being queued now
  dropDestination dropDest_;                 // (mu_) where the last drop on the picture went
};

}  // namespace viewerapp
