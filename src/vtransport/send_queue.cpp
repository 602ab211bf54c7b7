#include "vtransport/send_queue.h"

#include <algorithm>

namespace vtransport {
namespace {

const base::Error kQueueEnded{"link: the send queue has ended"};

}  // namespace

SendQueue::SendQueue(WriteBatch write, base::Clock* clock)
    : write_(std::move(write)), clock_(clock != nullptr ? *clock : base::systemClock()) {}

SendQueue::~SendQueue() {
  {
    std::lock_guard lock(mu_);
    failLocked(kQueueEnded);
  }
  writer_.requestStop();
  writer_.join();
}

// [SECTION] Sending

base::Status SendQueue::send(size_t size, const Build& build, Pace pace) {
  base::ByteBuffer bytes;
  {
    // Room first, without the build order held: a bulk sender that waits here keeps no prompt
    // message from being built. The bytes count as queued from here on.
    std::unique_lock lock(mu_);
    if (pace == Pace::Bulk) {
      if (!failure_) return base::fail(failure_.error());
      if (bulkWaiters_.empty() && (queued_ == 0 || queued_ + size <= kBulkQueueBytes)) {
        queued_ += size;
      } else {
        RoomWaiter waiter;
        waiter.size = size;
        bulkWaiters_.push_back(&waiter);
        waiter.ready.wait(lock, [&] { return waiter.granted || !failure_; });
        // Granted, or taken off the list by the end of the queue (grantRoomLocked).
        if (!waiter.granted) return base::fail(failure_.error());
      }
    } else {
      waitForChange(lock, [&] { return !failure_ || queued_ == 0 || queued_ + size <= kMaxQueueBytes; });
      if (!failure_) return base::fail(failure_.error());
      queued_ += size;
    }
    bytes = takeBuffer(size);
  }

  std::unique_lock order(buildMu_);
  auto built = build(bytes.span());
  std::unique_lock lock(mu_);
  if (!built || !failure_) {
    queued_ -= size;
    std::vector<Entry> unused;
    unused.push_back(Entry{std::move(bytes), 0});
    giveBack(unused);
    grantRoomLocked();
    notifyChangedLocked();
    return built ? base::fail(failure_.error()) : built;
  }
  const uint64_t ticket = nextTicket_++;
  const bool burst = std::chrono::steady_clock::now() - lastPrompt_ < kBurstGap;
  const bool direct = pace != Pace::Bulk && !writing_ && queue_.empty() && !burst;
  std::vector<Entry> mine;
  if (direct) {
    writing_ = true;  // later messages queue behind this one
    mine.push_back(Entry{std::move(bytes), ticket});
  } else {
    queue_.push_back(Entry{std::move(bytes), ticket});
  }
  order.unlock();  // the next message is built while this one is written

  base::Status result = base::ok();
  if (direct) {
    // Written on this task: nothing is ahead of it, so an event costs one write and no hand-over.
    lock.unlock();
    result = writeBatch(mine);
    lock.lock();
    writing_ = false;
  }
  if (!writing_ && !queue_.empty()) {
    if (startWriter()) {
      writerWake_.notify_one();
    } else {
      // No writer task to hand the queue to: this task writes it.
      writing_ = true;
      drain(lock);
      writing_ = false;
    }
  }
  notifyChangedLocked();  // senders waiting for room, flushes waiting for this write
  if (pace == Pace::Written) waitForChange(lock, [&] { return writtenUpTo_ >= ticket || !failure_; });
  if (pace != Pace::Bulk) lastPrompt_ = std::chrono::steady_clock::now();
  if (!result) return result;
  // A message that only queued reports an earlier write's failure (or its own, when it is known).
  if (!failure_ && (pace == Pace::Written || writtenUpTo_ < ticket)) return base::fail(failure_.error());
  return base::ok();
}

bool SendQueue::flush(base::Duration limit) {
  std::unique_lock lock(mu_);
  const uint64_t last = nextTicket_ - 1;
  ++changeWaiters_;
  const bool done = clock_.waitFor(lock, changed_, limit, {}, [&] { return writtenUpTo_ >= last || !failure_; });
  --changeWaiters_;
  return done && writtenUpTo_ >= last;
}

void SendQueue::shut(const base::Error& why) {
  std::lock_guard lock(mu_);
  failLocked(why);
}

size_t SendQueue::queuedBytes() const {
  std::lock_guard lock(mu_);
  return queued_;
}

// [SECTION] Writing

base::Status SendQueue::writeBatch(std::vector<Entry>& batch) {
  std::span<uint8_t> messages[kMaxBatchMessages];
  for (size_t i = 0; i < batch.size(); ++i) messages[i] = batch[i].bytes.span();
  auto written = write_(std::span<const std::span<uint8_t>>(messages, batch.size()));

  std::lock_guard lock(mu_);
  for (const Entry& entry : batch) queued_ -= entry.bytes.size();
  if (written) {
    writtenUpTo_ = batch.back().ticket;
  } else {
    failLocked(written.error());
  }
  giveBack(batch);
  grantRoomLocked();
  return written;
}

void SendQueue::drain(std::unique_lock<std::mutex>& lock) {
  std::vector<Entry> batch;
  while (!queue_.empty() && failure_) {
    const size_t count = std::min(queue_.size(), kMaxBatchMessages);
    for (size_t i = 0; i < count; ++i) {
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    lock.unlock();
    (void)writeBatch(batch);  // a failure ends the queue; the senders learn it from failure_
    batch.clear();
    lock.lock();
    notifyChangedLocked();
  }
}

bool SendQueue::startWriter() {
  if (writerStarted_) return true;
  auto started = writer_.spawn("link-write", [this](std::stop_token stop) { writerLoop(stop); });
  writerStarted_ = started.has_value();
  return writerStarted_;
}

void SendQueue::writerLoop(std::stop_token stop) {
  std::unique_lock lock(mu_);
  for (;;) {
    writerWake_.wait(lock, stop, [&] { return !writing_ && !queue_.empty(); });
    if (stop.stop_requested()) return;
    writing_ = true;
    drain(lock);
    writing_ = false;
    notifyChangedLocked();
  }
}

void SendQueue::failLocked(const base::Error& why) {
  if (failure_) failure_ = base::fail(why);
  // What is queued is dropped: after a failed write the stream may end in half a frame.
  for (Entry& entry : queue_) queued_ -= entry.bytes.size();
  queue_.clear();
  grantRoomLocked();
  notifyChangedLocked();
}

void SendQueue::notifyChangedLocked() {
  // Most sends find nobody waiting: then no wake-up is paid for, by the sender or anyone else.
  if (changeWaiters_ > 0) changed_.notify_all();
}

void SendQueue::grantRoomLocked() {
  while (!bulkWaiters_.empty()) {
    RoomWaiter* waiter = bulkWaiters_.front();
    const bool ended = !failure_;
    if (!ended && queued_ != 0 && queued_ + waiter->size > kBulkQueueBytes) return;
    bulkWaiters_.pop_front();
    if (!ended) {
      queued_ += waiter->size;
      waiter->granted = true;
    }
    waiter->ready.notify_one();
  }
}

// [SECTION] Buffers

base::ByteBuffer SendQueue::takeBuffer(size_t size) {
  base::ByteBuffer bytes;
  if (!free_.empty()) {
    bytes = std::move(free_.back());
    free_.pop_back();
  }
  bytes.resize(size);
  return bytes;
}

void SendQueue::giveBack(std::vector<Entry>& written) {
  for (Entry& entry : written) {
    entry.bytes.trim(kKeepBufferBytes);
    if (free_.size() < kKeptBuffers) free_.push_back(std::move(entry.bytes));
  }
  written.clear();
}

}  // namespace vtransport
