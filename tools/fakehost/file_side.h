// The fake host's file side: what a host program answers about files. FileSide is shared by all
// sessions of one host (the sandbox, the fault script, the count of calls per kind); FileSession
// is one session's part (the upload being received, the download being sent, delayed replies).
//
// What it answers, unless the fault script (file_faults.h) says otherwise:
//   "fs-list" {path, name, id}      "fs-listing" {path, parent, entries, error, id}; "" lists the
//                                   drives (or FileSideOptions::startFolder)
//   "fs-delete" {path, name}        deletes recursively, then an unasked "fs-listing" (id 0) of
//                                   the folder, or "fs-error" {name, error}
//   "file-begin", data, "file-end"  written into name + ".part" (kept when the link drops; an
//                                   offset above 0 keeps that many bytes of it), renamed to name
//                                   when size and SHA-256 match; "file-result" {name, path,
//                                   error, reason} either way
//   "file-cancel"                   the ".part" copy is dropped
//   "fs-get" {id, path, name, offset, mtime}
//                                   "download-begin", 128 KiB chunks from the offset (from 0 when
//                                   mtime differs or the offset passes the size), "download-end"
//                                   {id, size, sum}; "fs-error" reason "not-accepted" before the
//                                   session is accepted
//   "fs-cancel"                     the download stops, "download-cancel" follows
//   "fsx-*" with an id              exactly one "fsx-r" with that id: an error or the result
//
// Threads: FileSession's handlers and stop() run on the session's serving task, which alone
// touches its fields; a download sends from a thread of its own (file_download.h); delayed
// replies and verdicts go out from a scheduler thread of the session (its callbacks only send).
// FileSide's mutex guards the faults, the counts and the fired flags, held only to copy or
// count; the store is immutable.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "base/scheduler.h"
#include "fakehost/file_options.h"
#include "fakehost/file_store.h"
#include "fakehost/sha256_stream.h"
#include "wire/msg.h"

namespace fakehost {

class HostSession;
class DownloadSender;

// The data messages of the file channel are counted under this kind.
inline constexpr std::string_view kDataKind = "data";
// Bytes per download chunk (the viewer sends its uploads in the same size).
inline constexpr size_t kFileChunkBytes = 128 * 1024;

class FileSide {
 public:
  static base::Result<std::shared_ptr<FileSide>> make(const FileSideOptions& options);

  const FileSideOptions& options() const { return options_; }
  const FileStore& store() const { return store_; }
  const FileSandbox& sandbox() const { return store_.sandbox(); }

  // [SECTION] The fault script (any task); a new script restarts the counted faults.
  FileFaults faults() const;
  void setFaults(FileFaults faults);

  // [SECTION] Calls per kind ("fsx-write", "fs-get", "file-begin", kDataKind...), all sessions.
  int64_t calls(std::string_view kind) const;
  // The sum over the kinds that start with prefix ("fsx-": every remote file call).
  int64_t callsStartingWith(std::string_view prefix) const;
  std::map<std::string, int64_t> callCounts() const;
  void resetCalls();
  void count(std::string_view kind);

  // [SECTION] Counted faults: true (and counted) when this request is one the fault takes.
  bool takeNotAccepted();
  bool takeVerdictFailure();
  // The byte at which to cut the link, while the cut has not fired; fireCut() claims it once.
  std::optional<int64_t> cutPoint() const;
  bool fireCut();

 private:
  FileSide(FileSideOptions options, FileStore store) : options_(std::move(options)), store_(std::move(store)) {}

  const FileSideOptions options_;  // its faults are only the first script
  const FileStore store_;
  mutable std::mutex mutex_;
  FileFaults faults_;                       // guarded by mutex_
  std::map<std::string, int64_t, std::less<>> counts_;  // guarded by mutex_
  int notAcceptedSent_ = 0;                 // guarded by mutex_
  int verdictFailures_ = 0;                 // guarded by mutex_
  bool cutFired_ = false;                   // guarded by mutex_
};

class FileSession {
 public:
  FileSession(std::shared_ptr<FileSide> side, HostSession& session);
  ~FileSession();
  FileSession(const FileSession&) = delete;
  FileSession& operator=(const FileSession&) = delete;

  // A control message from the viewer; kinds of other behaviours are ignored.
  void onControl(const wire::Msg& msg);
  // A file-channel payload from the viewer, with its tag byte.
  void onFileChannel(std::span<const uint8_t> payload);
  // The session ends: the download stops, delayed replies are dropped, a ".part" stays.
  void stop();

 private:
  struct Upload {
    std::string name;
    std::string folder;  // as the viewer gave it, for "file-result"
    std::string part;    // disk paths
    std::string target;
    int fd = -1;
    int64_t size = 0;
    int64_t offset = 0;
    int64_t written = 0;   // bytes of this run on disk
    int64_t overflow = 0;  // bytes past the announced size, dropped
    // The SHA-256 of the copy so far (the kept bytes of an earlier run, then each write), so
    // the check at "file-end" does not read the whole file again after its last byte.
    std::shared_ptr<Sha256Stream> sum;
  };

  // [SECTION] Listings and deletes (file_side.cpp)
  void list(const wire::Msg& msg);
  void remove(const wire::Msg& msg);
  // [SECTION] Remote file calls (file_calls.cpp)
  void answerCall(const wire::Msg& call);
  void perform(const wire::Msg& call, const FileFaults& faults, wire::Msg& reply);
  // [SECTION] Uploads (file_upload.cpp)
  void beginUpload(const wire::Msg& msg);
  void uploadBytes(std::span<const uint8_t> bytes);
  void endUpload(const wire::Msg& msg);
  void cancelUpload();
  void closeUpload(bool keepPart);
  void verdict(const std::string& name, const std::string& folder, const std::string& error, const std::string& reason);
  // [SECTION] Downloads (file_side.cpp)
  void startDownload(const wire::Msg& msg);
  void cancelDownload();

  // Sends a control text now, or after delay on the scheduler.
  void sendLater(base::Duration delay, std::string json);

  const std::shared_ptr<FileSide> side_;
  HostSession& session_;
  // All of the serving task's alone.
  std::optional<Upload> upload_;
  std::unique_ptr<DownloadSender> download_;
  std::unique_ptr<base::Scheduler> later_;  // made on first use
  bool stopped_ = false;
};

}  // namespace fakehost
