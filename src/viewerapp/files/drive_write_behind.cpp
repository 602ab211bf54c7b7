/*
 * Sends a file's writes ahead of their answers and collects the answers later. `write` queues each
 * sent request under its path; `answerOldest` takes the front one out, waits with the lock
 * released and records a failure in the queue, where a later `write` or `settle` finds it.
 * `settle` drains one file and `settleAll` goes through the files queued when it starts.
 */
#include "viewerapp/files/drive_write_behind.h"

#include <cerrno>
#include <vector>

#include "viewerapp/files/fsx_replies.h"

namespace viewerapp {

driveWriteBehind::driveWriteBehind(driveSend send, writeBehindLimits limits,
                                   std::function<void(const std::string&)> written)
    : send_(std::move(send)), limits_(limits), written_(std::move(written)) {}

bool driveWriteBehind::answer(const std::string& remote, pending write) {
  std::unique_ptr<driveReply> reply = std::move(write.reply);
  // `done` counts the bytes the host has confirmed. For 10 bytes at offset 100 answered with 4,
  // the next request carries the last 6 bytes to offset 104. Each round that goes on gained at
  // least one byte, so the loop bound is enough.
  size_t done = 0;
  for (size_t round = 0; round <= write.bytes.size(); ++round) {
    auto answer = reply->wait();
    if (!answer || !fsxHostStatus(*answer) || answer->N <= 0) return false;
    // A host that claims more than it was sent wrote what it was sent.
    done += std::min(static_cast<size_t>(answer->N), write.bytes.size() - done);
    if (done >= write.bytes.size()) return true;
    reply = send_(fsxWriteRequest(remote, write.offset + static_cast<int64_t>(done), write.bytes.substr(done)));
  }
  return false;
}

void driveWriteBehind::answerOldest(std::unique_lock<std::mutex>& lock, const std::string& remote, queue& q) {
  pending oldest = std::move(q.flying.front());
  q.flying.pop_front();
  ++q.taken;  // the queue stays while it is counted
  lock.unlock();
  const bool arrived = answer(remote, std::move(oldest));
  written_(remote);
  lock.lock();
  --q.taken;
  if (!arrived) q.failed = true;
  answered_.notify_all();
}

int driveWriteBehind::reportFailure(queue& q, Report report) {
  if (!q.failed || report != Report::Failures) return 0;
  // Clearing the flag makes the failure reported once; under `Report::Keep` it stays set.
  q.failed = false;
  return -EIO;
}

int driveWriteBehind::write(const std::string& remote, std::string bytes, int64_t offset) {
  const auto size = static_cast<int64_t>(bytes.size());
  if (limits_.inFlight <= 0) {  // one call after another, each answered before the next
    const bool arrived = answer(remote, pending{offset, bytes, send_(fsxWriteRequest(remote, offset, bytes))});
    written_(remote);
    return arrived ? static_cast<int>(size) : -EIO;
  }
  std::unique_lock lock(mu_);
  for (;;) {
    queue& q = queues_[remote];
    if (int failed = reportFailure(q, Report::Failures); failed != 0) return failed;
    // Ranges are half-open: with bytes 0 to 99 in flight, a write at 100 goes ahead, while 100
    // bytes at 50 overlap.
    bool overlaps = false;
    for (const pending& other : q.flying)
      overlaps = overlaps || (other.offset < offset + size && offset < other.offset + static_cast<int64_t>(other.bytes.size()));
    if (overlaps) {
      // `settle` locks `mu_` itself, so it must be released first.
      lock.unlock();
      (void)settle(remote, Report::Keep);  // a failure found there is this write's, next round
      lock.lock();
      continue;
    }
    if (q.flying.size() < static_cast<size_t>(limits_.inFlight)) break;
    answerOldest(lock, remote, q);
  }
  lock.unlock();
  auto reply = send_(fsxWriteRequest(remote, offset, bytes));
  written_(remote);
  lock.lock();
  // Looked up again, because a `settle` may have erased the empty queue while the lock was off.
  queues_[remote].flying.push_back(pending{offset, std::move(bytes), std::move(reply)});
  return static_cast<int>(size);
}

int driveWriteBehind::settle(const std::string& remote, Report report) {
  std::unique_lock lock(mu_);
  for (;;) {
    auto found = queues_.find(remote);
    if (found == queues_.end()) return 0;
    queue& q = found->second;
    if (!q.flying.empty()) {
      answerOldest(lock, remote, q);
      continue;
    }
    if (q.taken > 0) {  // another thread is waiting for one of them
      answered_.wait(lock);
      continue;
    }
    const int result = reportFailure(q, report);
    // An untold failure keeps the queue in the map for a later call.
    if (!q.failed) queues_.erase(found);
    return result;
  }
}

void driveWriteBehind::settleAll() {
  std::vector<std::string> files;
  {
    // Paths are copied because `settle` takes the lock and erases entries.
    std::lock_guard lock(mu_);
    for (const auto& [remote, q] : queues_) files.push_back(remote);
  }
  for (const std::string& remote : files) (void)settle(remote, Report::Keep);
}

}  // namespace viewerapp
