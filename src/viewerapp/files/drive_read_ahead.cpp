/*
 * Serves reads from pieces requested ahead of the reader, with direct calls filling whatever they
 * leave open. A read first picks its pieces under the stream lock, then sends the new ones, copies
 * from those that cover it, and finally records where it ended so the next read can be recognised
 * as sequential. Pieces are shared, so a reader can finish with one that forget() or eviction has
 * dropped from its stream.
 */
#include "viewerapp/files/drive_read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "viewerapp/files/fsx_replies.h"

namespace viewerapp {

driveReadAhead::driveReadAhead(driveSend send, base::Clock& clock, readAheadLimits limits)
    : send_(std::move(send)), clock_(clock), limits_(limits) {}

driveReadAhead::stream& driveReadAhead::streamFor(const std::string& remote) {
  auto found = std::find_if(streams_.begin(), streams_.end(), [&](const stream& s) { return s.remote == remote; });
  if (found != streams_.end()) {
    streams_.splice(streams_.begin(), streams_, found);
  } else {
    streams_.emplace_front().remote = remote;
    if (streams_.size() > static_cast<size_t>(std::max(limits_.streams, 1))) streams_.pop_back();
  }
  return streams_.front();
}

void driveReadAhead::forget(const std::string& remote) {
  std::lock_guard lock(mu_);
  streams_.remove_if([&](const stream& s) { return s.remote == remote; });
}

void driveReadAhead::forgetAll() {
  std::lock_guard lock(mu_);
  streams_.clear();
}

// The first reader waits for the reply with the piece's lock held, so later readers block on that
// lock and find `answered` set. The bytes do not change after that, so the returned reference may
// be read unlocked while the caller holds the piece.
const std::optional<std::string>& driveReadAhead::answerOf(piece& p) {
  std::unique_lock lock(p.mu);
  p.sent.wait(lock, [&] { return !p.sending; });
  if (!p.answered) {
    auto reply = p.reply->wait();
    p.reply.reset();
    if (reply) {
      if (auto bytes = fsxBytesOf(std::move(*reply), p.length)) p.bytes = std::move(*bytes);
    }
    p.answered = true;
  }
  return p.bytes;
}

int driveReadAhead::readDirect(const std::string& remote, char* buffer, size_t size, int64_t offset, size_t filled) {
  // Each nonempty answer adds at least one byte, so the round limit is never what cuts a
  // progressing read short. A failed call gives -EIO even when earlier rounds filled part of the
  // buffer.
  for (size_t round = 0; filled < size && round <= size; ++round) {
    const int64_t want = static_cast<int64_t>(size - filled);
    auto reply = send_(fsxReadRequest(remote, offset + static_cast<int64_t>(filled), want))->wait();
    if (!reply) return -EIO;
    auto bytes = fsxBytesOf(std::move(*reply), want);
    if (!bytes) return -EIO;
    if (bytes->empty()) break;  // the end of the file
    std::memcpy(buffer + filled, bytes->data(), bytes->size());
    filled += bytes->size();
  }
  return static_cast<int>(filled);
}

int driveReadAhead::read(const std::string& remote, char* buffer, size_t size, off_t offset,
                         std::optional<int64_t> knownSize) {
  if (size == 0) return 0;
  const auto start = static_cast<int64_t>(offset);
  const int64_t stop = start + static_cast<int64_t>(size);
  std::vector<std::shared_ptr<piece>> toSend;
  std::vector<std::shared_ptr<piece>> covering;
  {
    std::lock_guard lock(mu_);
    stream& s = streamFor(remote);
    const base::SteadyTime now = clock_.now();
    if (now - s.lastRead > limits_.freshFor) {
      s.pieces.clear();  // the file may have changed on the host since
      s.end = -1;
    }
    s.lastRead = now;
    while (!s.pieces.empty() && s.pieces.front()->offset + s.pieces.front()->length <= start) s.pieces.pop_front();
    const bool covered = !s.pieces.empty() && s.pieces.front()->offset <= start;
    const bool inOrder = limits_.window > 0 && (covered || start == s.nextRead || start == 0);
    // A jump drops the old pieces, since the list must stay back to back; if it is not in order
    // either, the whole read goes to readDirect.
    if (!covered) s.pieces.clear();
    if (inOrder) {
      int64_t limit = INT64_MAX;
      if (knownSize) limit = *knownSize;
      if (s.end >= 0) limit = std::min(limit, s.end);
      int64_t next = s.pieces.empty() ? start : s.pieces.back()->offset + s.pieces.back()->length;
      // With 300000 bytes known and a first read at 0, the pieces are 131072, 131072 and 37856
      // bytes long.
      while (s.pieces.size() < static_cast<size_t>(limits_.window) && next < limit) {
        auto p = std::make_shared<piece>();
        p->offset = next;
        p->length = std::min(kReadAheadPiece, limit - next);
        next += p->length;
        s.pieces.push_back(p);
        toSend.push_back(std::move(p));
      }
      for (const auto& p : s.pieces) {
        if (p->offset >= stop) break;
        covering.push_back(p);
      }
    }
  }
  // Sent in order, outside the lock; a reader that needs a piece still being sent waits for it.
  for (const auto& p : toSend) {
    auto reply = send_(fsxReadRequest(remote, p->offset, p->length));
    std::lock_guard lock(p->mu);
    p->reply = std::move(reply);
    p->sending = false;
    p->sent.notify_all();
  }

  int64_t at = start;
  bool ended = false;  // a piece came back empty: the file ends there
  for (const auto& p : covering) {
    if (p->offset > at) break;
    const std::optional<std::string>& bytes = answerOf(*p);
    if (!bytes) break;  // asked for again below, by this read
    if (bytes->empty()) {
      ended = true;
      std::lock_guard lock(mu_);
      for (stream& s : streams_)
        if (s.remote == remote) s.end = p->offset;
      break;
    }
    // A 131072-byte read at 196608 takes the last 65536 bytes of the piece at 131072, then 65536
    // from the next. If a short answer stops before `at`, available is negative and the clamp
    // copies nothing.
    const int64_t inside = at - p->offset;
    const int64_t available = static_cast<int64_t>(bytes->size()) - inside;
    const int64_t take = std::clamp<int64_t>(std::min(available, stop - at), 0, INT64_MAX);
    std::memcpy(buffer + (at - start), bytes->data() + inside, static_cast<size_t>(take));
    at += take;
    // A piece answered with fewer bytes than asked does not end the file (only an empty answer
    // does): the rest is asked for below, as the next call of the loop would.
    if (at >= stop || static_cast<int64_t>(bytes->size()) < p->length) break;
  }
  int filled = static_cast<int>(at - start);
  if (!ended && at < stop) filled = readDirect(remote, buffer, size, start, static_cast<size_t>(at - start));
  if (filled < 0) return filled;
  // The stream is looked up again because it may have been dropped while the lock was free. A
  // failed read has already returned, leaving nextRead as it was.
  std::lock_guard lock(mu_);
  for (stream& s : streams_)
    if (s.remote == remote) s.nextRead = start + filled;
  return filled;
}

}  // namespace viewerapp
