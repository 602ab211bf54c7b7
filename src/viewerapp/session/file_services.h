// FileServices: what the session engine and the window ask of the files subsystem (the two file
// panes, the transfer queue, the remote file calls and the network drive). The session object
// `App` owns one, made by AppServices::makeFiles with a reference to the App (the program's is
// the files object, viewerapp/files/files.h; a test may give its own), and calls it:
//
//   connect     linkInstalled (a new download wake-up slot), transferWorker on a task per link
//   dispatch    onFile (channel 3), onFileResult (kFileResult), onFsxAnswer (kFsxAnswer),
//               onListing (kFsListing), onFsError (kFsError), offerResume on a task after
//               "accepted", remoteBrowse (the remembered folder)
//   ends        stopDrive (disconnect, refused end), closeDownloadFile + signalDL (drop),
//               remoteRequestLost (the link closed)
//   newApp      localBrowse (the stored folder, or the home folder)
//   per target  resetForNewTarget, when the session turns to another target
//   picture     transferHoldsLink, for the no-picture text
//   window      view (one copy of the panes per frame), setLocalNote and setRemoteNote
//               (App::notePane), going up,
//               the remote path completion and the six pane operations (new folder, rename and
//               delete on either side)
//
// Contract: App never calls these with any of its locks held, so an implementation may take the
// App lock (and its own sub-locks) inside. Calls come from the link's read task, the connect or
// reconnect task, the window task and the task that disconnects.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "viewerapp/session/dir_listing.h"
#include "wire/msg.h"

namespace viewerapp {

class client;

// What a download waiting on a link that has gone ends with (signalDL).
extern const base::Error kConnectionDropped;  // "connection dropped"

// The local pane: a folder of this computer (kept by the files object).
struct localPane {
  std::string path;    // cleaned; "" = the drive list
  std::string parent;  // what going up lists; "" at the drive list or a file-system root
  dirListing entries;  // shared, replaced whole; empty after a failed listing
  std::string err;     // the last listing's error text, "" when it worked
  std::string note;    // the pane's one line of refusals and outcomes
  int64_t listVer = 0; // advanced for every listing applied
};

// The remote pane: a folder of the remote machine (kept by the files object, written by its
// requests and by the host's answers the session forwards).
struct remotePane {
  std::string path;      // as the host spelled it; "" = the host's drive list
  std::string parent;    // as the host gave it ("" above a drive root)
  std::string err;
  dirListing entries;    // shared, replaced whole by each listing
  bool pending = false;  // a listing was asked for and not answered yet
  int64_t remoteSeq = 0; // the number of the latest kFsList request
  int64_t listVer = 0;   // advanced for every accepted listing
  std::string note;      // the pane's error or notice line
  std::vector<std::string> sug;  // the remote path editor's completions
  int64_t remoteSugSeq = 0;      // the number of the latest completion request
};

// What the window copies of the files work once per frame.
struct filesView {
  localPane local;
  remotePane remote;
};

class FileServices {
 public:
  virtual ~FileServices() = default;

  // [SECTION] Per link
  // A new link became current: a fresh one-slot download wake-up (`dlDone`).
  virtual void linkInstalled() = 0;
  // The per-link transfer loop; returns once `link` is no longer the session's current link.
  // Runs on a task of its own.
  virtual void transferWorker(std::shared_ptr<client> link) = 0;

  // [SECTION] From the host
  // Channel 3: metadata (after the 'j' tag) or the bytes of the running download.
  virtual void onFile(bool isMeta, std::span<const uint8_t> bytes) = 0;
  virtual void onFileResult(const wire::Msg& msg) = 0;
  // An answer to a remote file call, offered to its waiter without blocking.
  virtual void onFsxAnswer(const wire::Msg& msg) = 0;
  // A listing of a remote folder, applied to the remote pane when it answers the pane's latest
  // request (or refreshes the folder shown); a usable folder is remembered for the host.
  virtual void onListing(const wire::Msg& msg) = 0;
  // The host's error about a file or folder: the remote pane's note, and the end of the running
  // download when it is about that download.
  virtual void onFsError(const wire::Msg& msg) = 0;

  // [SECTION] Panes
  // Lists a local folder, or its child `child` when that is not empty, into the local pane.
  virtual void localBrowse(const std::string& dir, const std::string& child) = 0;
  // Asks the host for a folder, or its child `child` when that is not empty (kFsList with
  // "path" and "name"); an empty path asks for the host's drive list. Returns at once.
  virtual void remoteBrowse(const std::string& path, const std::string& child) = 0;
  // The local and the remote pane's note line ("" clears it), cut to what a pane shows.
  virtual void setLocalNote(std::string text) = 0;
  virtual void setRemoteNote(std::string text) = 0;
  // The link the remote pane's request went on closed: the pane waits for no answer.
  virtual void remoteRequestLost() = 0;
  // One consistent copy of both panes for the frame.
  virtual filesView view() = 0;
  // Going up: the folder above the one shown; nothing at the drive list.
  virtual void localUp() = 0;
  virtual void remoteUp() = 0;
  // The completion list of the remote path editor for the text typed there (one remote listing;
  // blocks, so it runs on a task of its own). The newest call's list wins.
  virtual void computeRemoteSuggest(const std::string& typed) = 0;

  // [SECTION] Pane operations
  // Each runs on a task of its own once its dialog is confirmed (it blocks on the disk or the
  // link) and reports through the pane's note and the session log. `dir` is the pane's folder
  // ("" = the drive list, where all six are refused); names are trimmed of white space and an
  // empty name, or a rename to the same name, does nothing.
  virtual void newLocalFolder(const std::string& dir, const std::string& name) = 0;
  virtual void newRemoteFolder(const std::string& dir, const std::string& name) = 0;
  virtual void renameLocal(const std::string& dir, const std::string& from, const std::string& to) = 0;
  virtual void renameRemote(const std::string& dir, const std::string& from, const std::string& to) = 0;
  virtual void deleteLocalItems(const std::string& dir, const std::vector<wire::DirEntry>& entries) = 0;
  // Asks the host to delete each item (kFsDelete); awaits nothing.
  virtual void deleteRemoteItems(const std::string& dir, const std::vector<wire::DirEntry>& entries) = 0;

  // [SECTION] Transfers and drive
  // Offers to resume the interrupted transfers of this target (run on a task of its own).
  virtual void offerResume() = 0;
  // Wakes a download that waits for its end with this result (nothing: it finished).
  virtual void signalDL(std::optional<base::Error> result) = 0;
  // Closes the open download file and forgets its hash and count (the link dropped).
  virtual void closeDownloadFile() = 0;
  // An active transfer, any row in the list, or an open download file.
  virtual bool transferHoldsLink() = 0;
  // Unmounts the session's network drive when one is mounted.
  virtual void stopDrive() = 0;

  // [SECTION] The Drive tab's calls (each blocks its task but the two reads). An implementation
  // without a drive keeps these: its check says so and the operations do nothing.
  struct driveCheck {
    bool ok = false;
    std::string hint;  // what to do when not ok
  };
  virtual driveCheck checkDriveDriver() { return {false, "drive: not available in this build"}; }
  // The remote folder mounted, then opened in the file manager.
  virtual void mountDrive(const std::string& /*folder*/) {}
  virtual void unmountDrive() {}
  virtual void openDrive() {}
  // The mount point while mounted, else "".
  virtual std::string driveMount() { return {}; }
  // The drive's last message ("" = nothing to say).
  virtual std::string driveMsg() { return {}; }
  // The session turned to another target: transfers, moves and pending calls are forgotten and
  // the drive is stopped.
  virtual void resetForNewTarget() = 0;
};

}  // namespace viewerapp
