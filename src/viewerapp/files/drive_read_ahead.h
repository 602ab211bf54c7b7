// driveReadAhead: the drive's reads of files read in order. libfuse 2 lets the kernel ask for at
// most 128 KiB at a time and seldom more than two pieces ahead, so a file read through the drive
// would cost one round trip to the host per 128 KiB. A file read from its start, or where its
// last read ended, is read ahead instead: the next pieces (kFsxRead of kReadAheadPiece bytes
// each, at most `window` of them) are asked for at once and kept until the kernel's reads take
// them. Any other read is read as before, one call after another.
//
//   driveReadAhead ahead(send, {});
//   int n = ahead.read("/srv/big.iso", buffer, 131072, 0, knownSize);   // bytes, or -EIO
//   ahead.forget("/srv/big.iso");           // after any change to the file through the drive
//
// What a read returns is what one call after another would have given: an empty answer ends the
// file, a shorter one is followed by a call for the rest; a piece whose call failed is asked
// for again, now by the read that needs it, and only that call's failure is that read's EIO.
// Nothing is read past a size the attribute cache knows. Pieces are kept no longer than the
// attributes are (`freshFor`, a file may change on the host), and at most `streams` files keep
// pieces, the one read longest ago giving way.
//
// Threads: reads come from libfuse's threads, several at once. `mu_` guards the streams and is
// held only to look pieces up or add them, never while a call is sent or waited for; a piece's
// own lock guards its answer (the first reader that needs it waits for it; others wait on its
// lock). Lock order: mu_, then a piece's.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "viewerapp/files/drive_calls.h"

namespace viewerapp {

// The bytes of one read-ahead call: as much as the kernel asks for at once (max_read).
inline constexpr int64_t kReadAheadPiece = 128 * 1024;

struct readAheadLimits {
  int window = 16;  // pieces asked for ahead of the last read of a file: 2 MiB
  int streams = 8;  // files that keep pieces at once
  base::Duration freshFor = std::chrono::seconds(1);  // as the attribute cache
};

class driveReadAhead {
 public:
  driveReadAhead(driveSend send, base::Clock& clock, readAheadLimits limits);

  // Fills `buffer` with up to `size` bytes at `offset` of the remote file: the count, or -EIO.
  // `knownSize` is the file's size when the attribute cache knows it.
  int read(const std::string& remote, char* buffer, size_t size, off_t offset, std::optional<int64_t> knownSize);
  // Drops what was read ahead of the file (it changed, or is about to).
  void forget(const std::string& remote);
  void forgetAll();

 private:
  struct piece {
    int64_t offset = 0;
    int64_t length = 0;
    std::mutex mu;  // guards the fields below
    std::condition_variable sent;
    std::unique_ptr<driveReply> reply;  // until its answer is taken
    bool sending = true;                // the call is being sent
    std::optional<std::string> bytes;   // the answer: the bytes, or nothing when the call failed
    bool answered = false;
  };
  struct stream {
    std::string remote;
    std::deque<std::shared_ptr<piece>> pieces;  // in order, back to back
    int64_t nextRead = 0;                       // where the last read ended
    int64_t end = -1;                           // where a short answer ended the file (-1: unknown)
    base::SteadyTime lastRead{};
  };

  // The answer of a piece, waited for by the first reader that needs it.
  const std::optional<std::string>& answerOf(piece& p);
  // Calls one after another, each for what is still missing, for what no piece holds.
  int readDirect(const std::string& remote, char* buffer, size_t size, int64_t offset, size_t filled);
  stream& streamFor(const std::string& remote);

  const driveSend send_;
  base::Clock& clock_;
  const readAheadLimits limits_;
  std::mutex mu_;
  std::list<stream> streams_;  // (mu_) the one read last first
};

}  // namespace viewerapp
