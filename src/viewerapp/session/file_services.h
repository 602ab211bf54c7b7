// FileServices: what the session engine asks of the files subsystem (the two file panes, the
// transfer queue, the remote file calls and the network drive). The session object `App` owns
// one, made by AppServices::makeFiles with a reference to the App, and calls it:
//
//   connect     linkInstalled (a new download wake-up slot), transferWorker on a task per link
//   dispatch    onFile (channel 3), onFileResult ("file-result"), onFsxAnswer ("fsx-r"),
//               offerResume on a task after "accepted", remoteBrowse (the remembered folder),
//               errorConcernsDownload + signalDL for "fs-error"
//   ends        stopDrive (disconnect, refused end), closeDownloadFile + signalDL (drop)
//   newApp      localBrowse (the stored folder, or the home folder)
//   per target  resetForNewTarget, when the session turns to another target
//   picture     transferHoldsLink, for the no-picture text
//
// Contract: App never calls these with any of its locks held, so an implementation may take the
// App lock (and its own sub-locks) inside. Calls come from the link's read task, the connect or
// reconnect task, the window task and the task that disconnects. DoNothingFileServices stands in
// until the files subsystem exists.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "wire/msg.h"

namespace viewerapp {

class client;

// What a download waiting on a link that has gone ends with (signalDL).
extern const base::Error kConnectionDropped;  // "connection dropped"
// What a download ends with when the host refuses it before accepting the session.
extern const base::Error kNotAcceptedYet;     // "the remote machine has not accepted the session yet"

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
  // Whether an "fs-error" with this name and reason is about the running download.
  virtual bool errorConcernsDownload(const std::string& name, const std::string& reason) = 0;

  // [SECTION] Panes
  // Lists a local folder, or its child `child` when that is not empty, into the local pane.
  virtual void localBrowse(const std::string& dir, const std::string& child) = 0;
  // Asks the host for a folder, or its child `child` when that is not empty ("fs-list" with
  // "path" and "name"); an empty path asks for the host's drive list. Returns at once.
  virtual void remoteBrowse(const std::string& path, const std::string& child) = 0;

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
  // The session turned to another target: transfers, moves and pending calls are forgotten and
  // the drive is stopped.
  virtual void resetForNewTarget() = 0;
};

}  // namespace viewerapp
