// An upload run: the session gate, where to continue when the row was interrupted before (the
// host keeps an unfinished upload as name + ".part"), kFileBegin, the file's bytes in pieces of
// kFileChunkBytes hashed on the way, kFileEnd with the SHA-256 of the whole file, and then the
// confirmation (verify.cpp). The run sends on the link it was started with, never on a newer one.
// A file of more than a few pieces is read and hashed ahead on a task of its own, so that the
// disk and the hash work on the next pieces while the run seals and sends the last one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "base/format.h"
#include "base/queue.h"
#include "base/syserror.h"
#include "base/task.h"
#include "viewerapp/files/fsx.h"
#include "viewerapp/files/remote_paths.h"
#include "viewerapp/files/transfer_queue.h"
#include "viewerapp/session/link_client.h"
#include "wire/message_kinds.h"

namespace viewerapp {
namespace {

constexpr std::string_view kNeverAccepted = "the remote machine never accepted the session — start this transfer again";
constexpr std::string_view kKeepBothFromStart =
    "a \"keep both\" copy cannot continue where it stopped — sending this file again from the beginning";
constexpr std::string_view kCouldNotAsk =
    "the remote machine could not be asked what it already has — sending this file again from the beginning";
constexpr std::string_view kPartGone =
    "the remote machine no longer holds the partly-sent copy — sending this file again from the beginning";
constexpr std::string_view kFileChanged = "this file changed since it was interrupted — sending it again from the beginning";
constexpr std::string_view kCannotReposition =
    "this file could not be re-opened at the point it stopped — sending it again from the beginning";

// Reads up to `count` bytes, again after an interruption by a signal.
ssize_t readSome(int fd, uint8_t* into, size_t count) {
  for (;;) {
    const ssize_t n = ::read(fd, into, count);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Hashes the first `count` bytes of the file without moving its position; false when they
// cannot all be read.
bool hashPrefix(int fd, int64_t count, sha256Stream& sum, std::vector<uint8_t>& buffer) {
  int64_t at = 0;
  while (at < count) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(count - at, static_cast<int64_t>(buffer.size())));
    const ssize_t n = ::pread(fd, buffer.data(), want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sum.add(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
    at += n;
  }
  return true;
}

struct closeOnExit {
  int fd;
  ~closeOnExit() { ::close(fd); }
};

// Pieces read (and hashed) ahead of the one being sent: 1 MiB.
constexpr size_t kUploadReadAhead = 8;

// One piece of the file as the reading task hands it over: its bytes, or the end of the file,
// or the read's error.
struct readPiece {
  std::vector<uint8_t> bytes;
  int error = 0;
};

// Reads the file from its position up to `size` (`sent` bytes of it are behind) in pieces of
// kFileChunkBytes, hashing each before it is handed over: an empty piece says the file ended.
class fileReader {
 public:
  fileReader(int fd, int64_t sent, int64_t size, sha256Stream* sum) : fd_(fd), left_(size - sent), sum_(sum) {}

  // The next piece, in `buffer`'s memory when given one (a piece already sent: no allocation
  // and no zeroing per piece).
  readPiece next(std::vector<uint8_t> buffer = {}) {
    readPiece piece{std::move(buffer)};
    const size_t want = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(kFileChunkBytes)));
    if (want == 0) {
      piece.bytes.clear();
      return piece;
    }
    piece.bytes.resize(want);
    const ssize_t n = readSome(fd_, piece.bytes.data(), want);
    if (n < 0) {
      piece.error = errno;
      piece.bytes.clear();
      return piece;
    }
    piece.bytes.resize(static_cast<size_t>(n));
    left_ -= n;
    if (n == 0) left_ = 0;
    if (sum_ != nullptr) sum_->add(piece.bytes);
    return piece;
  }

 private:
  const int fd_;
  int64_t left_;
  sha256Stream* const sum_;
};

}  // namespace

base::Result<bool> transferQueue::sendUnlessCanceled(const xferRow& row, const std::function<base::Status()>& send) {
  std::lock_guard sending(uploadSendMu_);
  if (xferCanceled(row)) return false;
  ZVN_TRY_VOID(send());
  return true;
}

transferQueue::resumePoint transferQueue::uploadResumePoint(const xferRow& row, int fd, int64_t size) {
  bool resumable, overwrite;
  std::string remoteDir, name;
  {
    std::lock_guard lock(mu_);
    // A move's copy is sent whole, so that the host's verdict checks the whole file against a sum
    // of all of it before the original is deleted.
    resumable = std::exchange(row->resumable, false) && row->moveItem == 0;
    overwrite = row->overwrite;
    remoteDir = row->remoteDir;
    name = row->name;
  }
  if (!resumable) return {};
  if (!overwrite) return {0, std::string(kKeepBothFromStart)};
  auto part = fsx_.fsxStatTimed(remoteJoin(remoteDir, name + ".part"));
  if (!part) return {0, std::string(kCouldNotAsk)};
  if (!part->exists || part->size <= 0) return {0, std::string(kPartGone)};
  if (size < part->size) return {0, std::string(kFileChanged)};
  if (::lseek(fd, part->size, SEEK_SET) < 0) return {0, std::string(kCannotReposition)};
  return {part->size, ""};
}

void transferQueue::runUpload(const std::shared_ptr<client>& link, const xferRow& row) {
  switch (waitSessionAccepted(link, timings_.acceptWait)) {
    case gate::Gone: return pauseXfer(row);
    case gate::NotAccepted:
      hooks_.quiet("xfer: up not started — the session was never accepted");
      return failXfer(row, std::string(kNeverAccepted));
    case gate::Accepted: break;
  }
  if (!startRun(row)) return;  // canceled while it waited

  std::string localPath, name, remoteDir;
  bool overwrite;
  int64_t size;
  {
    std::lock_guard lock(mu_);
    localPath = row->localPath;
    name = row->name;
    remoteDir = row->remoteDir;
    overwrite = row->overwrite;
    size = row->size;
  }
  const int fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failXfer(row, base::errnoError("open " + localPath, errno).text());
  closeOnExit closer{fd};
  if (struct stat info {}; ::fstat(fd, &info) == 0 && info.st_size != size) {
    size = info.st_size;
    std::lock_guard lock(mu_);
    row->size = size;
  }

  const resumePoint from = uploadResumePoint(row, fd, size);
  {
    std::lock_guard lock(mu_);
    row->resumedFrom = from.offset;
    row->resumeNote = from.note;
  }
  setProgressAbs(row, from.offset);
  hooks_.quiet(base::format("xfer: up start size=%d offset=%d", size, from.offset));
  if (!from.note.empty()) hooks_.quiet(base::format("xfer: up resume refused — %s", from.note));

  wire::Msg begin{.Kind = wire::kind::kFileBegin};
  begin.Name = name;
  begin.Size = size;
  begin.Path = remoteDir;
  begin.Overwrite = overwrite;
  begin.Offset = from.offset;
  // A cancel while the run asked where to go on has told the host already: nothing begins.
  auto begun = sendUnlessCanceled(row, [&] { return link->sendFileMeta(begin); });
  if (!begun) return pauseXfer(row);
  if (!*begun) return;

  std::vector<uint8_t> buffer(kFileChunkBytes);
  std::optional<sha256Stream> sum(std::in_place);
  if (from.offset > 0 && !hashPrefix(fd, from.offset, *sum, buffer)) {
    // The kept part cannot be read again: this run sends no sum, and the host stores the file
    // unchecked.
    sum.reset();
    if (::lseek(fd, from.offset, SEEK_SET) < 0) return failXfer(row, base::errnoError("seek " + localPath, errno).text());
  }

  // The run sends what the file held when it began: a file that grows meanwhile is sent up to
  // the size announced in kFileBegin, which is what the host expects.
  fileReader reader(fd, from.offset, size, sum ? &*sum : nullptr);
  base::BoundedQueue<readPiece> ahead(kUploadReadAhead);
  base::BoundedQueue<std::vector<uint8_t>> sentPieces(kUploadReadAhead + 2);  // their memory, back for reuse
  base::TaskGroup reading;  // stopped and joined on every way out, before the file closes
  const bool readsAhead = size - from.offset > 2 * static_cast<int64_t>(kFileChunkBytes);
  if (readsAhead) {
    auto started = reading.spawn("upload-read", [&](std::stop_token stop) {
      for (;;) {
        readPiece piece = reader.next(sentPieces.tryPop().value_or(std::vector<uint8_t>{}));
        const bool last = piece.bytes.empty();
        if (!ahead.push(std::move(piece), stop) || last) return;
      }
    });
    if (!started) return pauseXfer(row);
  }
  // The user's cancel or the host's refusal decides the row: the run looks at it as it hands
  // each piece to the link, and ends there.
  for (;;) {
    if (xferCanceled(row)) return;
    if (!hooks_.isCurrent(link)) return pauseXfer(row);
    std::optional<readPiece> piece = readsAhead ? ahead.pop() : reader.next();
    if (!piece) return pauseXfer(row);  // not reached: the reader ends with an empty piece
    if (piece->error != 0) return failXfer(row, base::errnoError("read " + localPath, piece->error).text());
    if (piece->bytes.empty()) break;
    auto out = sendUnlessCanceled(row, [&] { return link->sendFileChunk(piece->bytes); });
    if (!out) return pauseXfer(row);
    if (!*out) return;
    addProgress(row, static_cast<int64_t>(piece->bytes.size()));
    if (readsAhead) (void)sentPieces.tryPush(std::move(piece->bytes));
  }
  wire::Msg end{.Kind = wire::kind::kFileEnd};
  if (sum) end.Sum = sum->hex();
  // The row waits for its verdict before the end goes: a host that answers at once would
  // otherwise find it still sending, and its verdict would be lost. A lost end shows as a
  // missing verdict, which the size check covers. A row canceled while verifying told the host
  // nothing and sends no end either: the host keeps its partial copy, as after a drop.
  const std::optional<std::string> verifying = startVerifying(row);
  if (!verifying) return;
  saySending(*verifying);
  (void)sendUnlessCanceled(row, [&] { return link->sendFileMeta(end); });
}

}  // namespace viewerapp
