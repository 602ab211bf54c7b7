// driveWriteBehind: the drive's writes, sent without waiting for each answer. The kernel hands a
// file's writes over one at a time and waits for each; answered only after the host's reply,
// every 128 KiB would cost a round trip. Instead each write (kFsxWrite) is sent and reported
// written at once, with at most `inFlight` writes of a file unanswered; their answers are taken
// when the window is full, and all of them before anything that must see the file as written:
// its flush (close), fsync, read, attributes, truncation, renaming or deletion, and any listing.
//
//   driveWriteBehind behind(send, {});
//   behind.write("/srv/a.bin", bytes, 0);  // size written, or -EIO for an earlier failure
//   int done = behind.settle("/srv/a.bin", Report::Failures);   // at close: 0, or -EIO
//
// Errors still reach a call of the file that wrote them: a write the host refused, answered with
// no bytes written, or that never got an answer fails the next write of that file, or else its
// flush or fsync (the way a local disk reports a failed write-back at close), once. A host that
// writes fewer bytes than sent is sent the rest, as one call after another would have. Two
// writes in flight never overlap (a write that overlaps one waits for the file's answers first),
// so the host may carry them out in any order.
//
// Threads: libfuse's threads, several at once (the kernel sends one file's writes one at a
// time). `mu_` guards the files' queues and is never held while a call is sent or waited for; a
// write taken out of a queue to be waited for is counted, so a settle also waits for those.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "viewerapp/files/drive_calls.h"

namespace viewerapp {

struct writeBehindLimits {
  int inFlight = 16;  // unanswered writes of one file: 2 MiB of 128 KiB writes
};

class driveWriteBehind {
 public:
  enum class Report { Failures, Keep };

  // `written` is told of every path whose writes were answered or sent (the attribute cache
  // drops it).
  driveWriteBehind(driveSend send, writeBehindLimits limits, std::function<void(const std::string&)> written);

  // Sends `bytes` to `offset` of the file: the count, or -EIO for this file's earlier failure.
  int write(const std::string& remote, std::string bytes, int64_t offset);
  // Waits for the file's writes: -EIO when one failed and (Report::Failures) reports it now.
  int settle(const std::string& remote, Report report);
  // Waits for every file's writes; failures stay to be reported by their files.
  void settleAll();

 private:
  struct pending {
    int64_t offset = 0;
    std::string bytes;
    std::unique_ptr<driveReply> reply;
  };
  struct queue {
    std::deque<pending> flying;
    int taken = 0;        // writes being waited for outside the lock
    bool failed = false;  // a write failed and no call has said so yet
  };

  // Waits for one write (and sends what the host left unwritten): true when it all arrived.
  bool answer(const std::string& remote, pending write);
  // Waits for the oldest write of the queue, the lock released meanwhile.
  void answerOldest(std::unique_lock<std::mutex>& lock, const std::string& remote, queue& q);
  int reportFailure(queue& q, Report report);

  const driveSend send_;
  const writeBehindLimits limits_;
  const std::function<void(const std::string&)> written_;
  std::mutex mu_;
  std::condition_variable answered_;   // a write taken out was answered
  std::map<std::string, queue> queues_;  // (mu_) files with writes in flight or a failure untold
};

}  // namespace viewerapp
