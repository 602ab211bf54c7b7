/*
 * Carries messages between two ends that share one state block, each end using its own slot and
 * reaching the other's as 1 - side_. A write copies the message into the peer's inbox, and a read
 * takes from the front of its own. One mutex guards both slots and one condition variable serves
 * every wait, so a change that could let a waiter go on is followed by notify_all, and the waiter
 * then checks its own conditions again.
 */
#include "vtransport/memory_pipe.h"

#include "base/format.h"
#include "base/net/errors.h"

namespace vtransport {

base::Status MemoryTransport::Close() {
  std::lock_guard lock(shared_->mutex);
  Shared::End& self = shared_->ends[side_];
  // A second close of the same end fails with kErrClosed; the peer's flag plays no part here.
  if (self.closed) return base::fail(base::errorf("memory pipe: close: %w", base::net::kErrClosed));
  self.closed = true;
  shared_->changed.notify_all();
  return base::ok();
}

base::Result<Bytes> MemoryTransport::ReadMsg() {
  std::unique_lock lock(shared_->mutex);
  Shared::End& self = shared_->ends[side_];
  const Shared::End& peer = shared_->ends[1 - side_];
  // The order of the checks is the contract: own close, queued messages, injected failure, peer's
  // close, deadline. With one message queued and the deadline already past, the first read returns
  // the message and the next one times out.
  for (;;) {
    if (self.closed) return base::fail(base::errorf("memory pipe: read: %w", base::net::kErrClosed));
    if (!self.inbox.empty()) {
      Bytes message = std::move(self.inbox.front());
      self.inbox.pop_front();
      shared_->changed.notify_all();
      return message;
    }
    if (self.readFailure) {
      base::Error failure = *self.readFailure;
      // Cleared once delivered, so the failure hits a single read and the one after it goes on as
      // usual.
      self.readFailure.reset();
      return base::fail(failure);
    }
    if (peer.closed) return base::fail(base::kEOF);
    // Read afresh on each round, because SetReadDeadline may move or clear it while this read
    // sleeps with the mutex released.
    const base::net::Deadline deadline = self.readDeadline;
    if (deadline && std::chrono::steady_clock::now() >= *deadline)
      return base::fail(base::errorf("memory pipe: read: %w", base::net::kErrTimeout));
    if (deadline) shared_->changed.wait_until(lock, *deadline);
    else shared_->changed.wait(lock);
  }
}

base::Status MemoryTransport::SetReadDeadline(base::net::Deadline deadline) {
  std::lock_guard lock(shared_->mutex);
  shared_->ends[side_].readDeadline = deadline;
  shared_->changed.notify_all();
  return base::ok();
}

base::Status MemoryTransport::WriteMsg(std::span<const uint8_t> message) {
  std::unique_lock lock(shared_->mutex);
  Shared::End& self = shared_->ends[side_];
  Shared::End& peer = shared_->ends[1 - side_];
  // A close of either end also ends the wait, so a held write cannot hang past it; the check below
  // then turns it into an error.
  shared_->changed.wait(lock, [&] { return !self.holdWrites || self.closed || peer.closed; });
  if (self.closed || peer.closed) return base::fail(base::errorf("memory pipe: write: %w", base::net::kErrClosed));
  Bytes copy(message.begin(), message.end());
  // The record is taken before the move on the next line empties copy.
  if (self.keepWritten) self.written.push_back(copy);
  peer.inbox.push_back(std::move(copy));
  shared_->changed.notify_all();
  return base::ok();
}

void MemoryTransport::Flush(base::Duration limit) {
  std::lock_guard lock(shared_->mutex);
  // No notify here: no wait looks at the flush fields.
  shared_->ends[side_].flushes++;
  shared_->ends[side_].lastFlushLimit = limit;
}

void MemoryTransport::holdWrites(bool hold) {
  std::lock_guard lock(shared_->mutex);
  shared_->ends[side_].holdWrites = hold;
  shared_->changed.notify_all();
}

void MemoryTransport::failNextRead(base::Error error) {
  std::lock_guard lock(shared_->mutex);
  // A read already waiting is woken and gets the error too. A second call before any read replaces
  // the first error.
  shared_->ends[side_].readFailure = std::move(error);
  shared_->changed.notify_all();
}

std::vector<Bytes> MemoryTransport::written() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->ends[side_].written;
}

int MemoryTransport::flushes() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->ends[side_].flushes;
}

std::optional<base::Duration> MemoryTransport::lastFlushLimit() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->ends[side_].lastFlushLimit;
}

bool MemoryTransport::closed() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->ends[side_].closed;
}

base::net::Deadline MemoryTransport::readDeadline() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->ends[side_].readDeadline;
}

std::pair<std::shared_ptr<MemoryTransport>, std::shared_ptr<MemoryTransport>> memoryPipe(KeepWritten keep) {
  auto shared = std::make_shared<MemoryTransport::Shared>();
  for (auto& end : shared->ends) end.keepWritten = keep == KeepWritten::Yes;
  // Both ends own the shared state, so it outlives whichever goes first. Dropping an end does not
  // close it: without Close() the peer sees no kEOF.
  return {std::make_shared<MemoryTransport>(shared, 0), std::make_shared<MemoryTransport>(shared, 1)};
}

}  // namespace vtransport
