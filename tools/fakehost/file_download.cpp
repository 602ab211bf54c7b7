/*
 * Sends one file to the viewer from a worker thread that starts in the constructor and is joined
 * in the destructor. run() opens the file, settles the start offset, announces the run, then reads
 * and sends chunk by chunk while a second reader computes the checksum, and closes with the count
 * and the sum. Scripted stalls and cuts are turned into file positions beforehand, so the loop
 * only compares numbers. A cancel arrives through a flag under the mutex, the end of the session
 * through the stop token; both are looked at between chunks and during a stall.
 */
#include "fakehost/file_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <vector>

#include "base/format.h"
#include "fakehost/file_handles.h"
#include "fakehost/file_side.h"
#include "fakehost/host_session.h"
#include "fakehost/sha256_stream.h"

namespace fakehost {
namespace {

// Larger than the end of any chunk, so a stall or cut set to it fails the range test in the loop
// without a flag of its own.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

wire::Msg fsError(const std::string& name, const std::string& error) {
  wire::Msg msg;
  msg.Kind = "fs-error";
  msg.Name = name;
  msg.Error = error;
  return msg;
}

}  // namespace

DownloadSender::DownloadSender(HostSession& session, FileSide& side, DownloadRequest request)
    : session_(session), side_(side), request_(std::move(request)) {
  thread_ = std::jthread([this](std::stop_token stop) {
    run(stop);
    finished_.store(true);
  });
}

DownloadSender::~DownloadSender() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void DownloadSender::cancel() {
  {
    // The flag changes under the lock so that waitForCancel() cannot miss the wake-up between
    // testing the flag and going to sleep.
    std::lock_guard lock(mutex_);
    canceled_ = true;
  }
  wake_.notify_all();
}

bool DownloadSender::canceled() {
  std::lock_guard lock(mutex_);
  return canceled_;
}

bool DownloadSender::waitForCancel(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // The stop token ends this wait too, which lets the destructor join a stalled sender. The flag
  // then tells a cancel from a stop.
  wake_.wait(lock, stop, [&] { return canceled_; });
  return canceled_;
}

void DownloadSender::sayCanceled() {
  (void)session_.sendFileMeta(wire::Msg{.Kind = "download-cancel"});
  session_.logEvent("download canceled", request_.host);
}

bool DownloadSender::sendBytes(const uint8_t* data, size_t size) {
  while (size > 0) {
    const size_t piece = std::min(size, kFileChunkBytes);
    if (!session_.sendFileBytes(std::span<const uint8_t>(data, piece))) return false;
    data += piece;
    size -= piece;
  }
  return true;
}

void DownloadSender::run(std::stop_token stop) {
  const FileFaults faults = side_.faults();
  const DownloadFaults& script = faults.download;
  Fd file(::open(request_.disk.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  // When open() fails, fstat() is not run, so errno below belongs to whichever call failed.
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
    (void)session_.sendCtrl(fsError(request_.name, systemError("open", request_.host, errno).text()));
    return;
  }
  const auto size = static_cast<int64_t>(info.st_size);
  const auto mtime = static_cast<int64_t>(info.st_mtime);
  int64_t offset = request_.offset;
  // An mtime of 0 skips the comparison. An offset equal to the size is kept: the run then has no
  // bytes of the file but still gets its begin and end.
  if (offset < 0 || offset > size || (request_.mtime != 0 && request_.mtime != mtime)) offset = 0;
  if (script.beginOffset >= 0) offset = std::min(script.beginOffset, size);
  int64_t id = request_.id;
  if (script.id == IdFault::Wrong) id = request_.id + 1;
  if (script.id == IdFault::Missing) id = 0;

  wire::Msg begin;
  begin.Kind = "download-begin";
  begin.ID = id;
  begin.Name = request_.name;
  begin.Offset = offset;
  begin.Size = size;
  begin.Mtime = mtime;
  if (!session_.sendFileMeta(begin)) return;

  // Positions in the file: where sending stops short, stalls, and where the link is cut.
  const int64_t sendEnd = std::max(offset, size - std::max<int64_t>(script.shortBy, 0));
  // The stall counts from the start of the run, the cut from the start of the file. For a run from
  // offset 400, a stall after 100 bytes falls at 500, while a cut at 100 already lies behind and
  // is left out.
  const int64_t stallAt = script.stallAfterBytes >= 0 ? offset + script.stallAfterBytes : kNever;
  const std::optional<int64_t> cut = side_.cutPoint();
  const int64_t cutAt = cut && *cut >= offset ? *cut : kNever;
  // Acts on a stall or a cut at `at`; true when the run ends there.
  const auto haltAt = [&](int64_t at) {
    // The cut is tested first and wins when both fall on the same byte. If fireCut() refuses, the
    // stall can still act there.
    if (at == cutAt && side_.fireCut()) {
      session_.logEvent("download cut", base::format("%s at byte %d", request_.host, at));
      session_.cut();
      return true;
    }
    if (at != stallAt) return false;
    session_.logEvent("download stalled", base::format("%s at byte %d", request_.host, at));
    if (waitForCancel(stop)) sayCanceled();
    return true;
  };

  // The run's checksum is read and hashed beside the sending, on another core, as a host would
  // spread the work; both read the same bytes of the file.
  FileRangeHash hash(file.get(), offset, size);
  std::vector<uint8_t> buffer(kFileChunkBytes);
  int64_t position = offset;
  int64_t sent = 0;
  while (position < size) {
    if (stop.stop_requested()) return;
    if (canceled()) return sayCanceled();
    // pread() leaves the descriptor's own position alone, so this loop does not disturb the hash,
    // which was given the same descriptor.
    const ssize_t got = ::pread(file.get(), buffer.data(), static_cast<size_t>(std::min<int64_t>(kFileChunkBytes, size - position)),
                                static_cast<off_t>(position));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the file shrank: "download-end" still counts the whole run
    const int64_t chunkEnd = position + got;
    // The first stall or cut inside this chunk, if any: the bytes before it go out, then it acts.
    int64_t halt = kNever;
    for (const int64_t at : {stallAt, cutAt}) {
      // A halt exactly at chunkEnd belongs to the next chunk. With position 0, chunkEnd 1000 and a
      // halt at 300, 300 bytes go out before it acts.
      if (at >= position && at < chunkEnd) halt = std::min(halt, at);
    }
    const int64_t outEnd = std::min(chunkEnd, sendEnd);
    const auto sendRange = [&](int64_t from, int64_t to) {
      if (to <= from) return true;
      sent += to - from;
      return sendBytes(buffer.data() + (from - position), static_cast<size_t>(to - from));
    };
    if (!sendRange(position, std::min(outEnd, halt))) return;
    if (halt != kNever) {
      if (haltAt(halt)) return;
      if (!sendRange(std::max(position, halt), outEnd)) return;  // a cut that already fired elsewhere
    }
    position = chunkEnd;
  }
  // The loop only meets halts below chunkEnd, so one exactly at the end of the file has to be
  // handled here.
  if ((stallAt == size || cutAt == size) && haltAt(std::min(stallAt, cutAt))) return;
  if (script.extraBytes > 0) {
    const std::vector<uint8_t> extra(static_cast<size_t>(std::min<int64_t>(script.extraBytes, 64 << 20)), 'x');
    if (!sendBytes(extra.data(), extra.size())) return;
    sent += static_cast<int64_t>(extra.size());
  }

  wire::Msg end;
  end.Kind = "download-end";
  end.ID = id;
  // Taken from the file's size, not from `sent`: size 1000, offset 200 and shortBy 50 announce 800
  // while 750 go out.
  end.Size = size - offset;
  end.Sum = hash.hex();
  if (script.wrongSum) {
    Sha256Stream other;
    other.add(std::string_view("not the bytes that were sent"));
    end.Sum = other.hex();
  }
  (void)session_.sendFileMeta(end);
  session_.logEvent("download sent",
                    base::format("%s: %d bytes sent from offset %d of %d", request_.host, sent, offset, size));
}

}  // namespace fakehost
