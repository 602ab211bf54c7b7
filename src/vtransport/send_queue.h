// SendQueue: the ordered send path of one end of a session link. Each message is built (sealed)
// into a buffer of the queue's own, in the link's order, and written in that same order, so the
// sealer's counter still follows the order on the wire; but building the next message no longer
// waits for the last one to be written.
//
//   SendQueue queue([transport](auto messages) { return transport->WriteMsgsInPlace(messages); });
//   queue.send(1 + sealedSize, [&](std::span<uint8_t> out) { return sealInto(out); }, Pace::Bulk);
//
// Paces:
//   - Prompt (input, control messages): written on the caller's task when nothing is queued or
//     being written, so one event costs one write and no hand-over to another thread. In a burst
//     (the previous prompt send returned less than kBurstGap ago) or while a write runs, it is
//     queued instead, and everything queued goes out in one gathered write.
//   - Bulk (file chunks, tunnel data, video): always queued for the writer task, so the caller
//     seals the next message while the last is written. The caller waits while kBulkQueueBytes
//     are queued (a sealed message waiting and one being written: two buffers' worth), behind
//     the bulk senders that came before it.
//   - Written: as Prompt, but returns only once the message is written (a goodbye that must have
//     left before the link is closed).
// Every pace waits while kMaxQueueBytes are queued, so a stalled peer holds its senders back as a
// write lock would, instead of letting the queue grow.
//
// A failed write ends the queue: the messages still queued are dropped (the stream may hold half
// a frame), and that send and every later one return the error. A send that only queued returns
// the failure of an earlier write, or success; its own failure shows on the next send.
//
// Threads: any task may send. buildMu_ orders the builds (the sealer is the builder's, used only
// under it); mu_ guards the queue, the free buffers and the state below and is never held while
// building or writing; buildMu_ may be held while waiting on mu_ (not the other way round). The
// writer task starts with the first message it has to write and ends with the queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <stop_token>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "base/byte_buffer.h"
#include "base/clock.h"
#include "base/result.h"
#include "base/task.h"

namespace vtransport {

enum class Pace { Prompt, Bulk, Written };

// Bulk senders wait while this much is queued: enough for one message being written and the
// next sealed behind it at the largest chunk the link carries (a file piece of 128 KiB).
inline constexpr size_t kBulkQueueBytes = 320 << 10;
// No sender queues beyond this; the next waits for the writer.
inline constexpr size_t kMaxQueueBytes = 4 << 20;
// A prompt send this soon after the last one is part of a burst: queued, not written at once.
inline constexpr auto kBurstGap = std::chrono::microseconds(20);
// Free buffers kept for the next messages, and the largest one kept.
inline constexpr size_t kKeptBuffers = 8;
inline constexpr size_t kKeepBufferBytes = 1 << 20;
// One gathered write takes at most this many messages.
inline constexpr size_t kMaxBatchMessages = 32;

class SendQueue {
 public:
  // Writes the messages, in order, as one gathered write where it can; on the caller's task or
  // the writer task, never two at once. It may change the bytes (mask them in place).
  using WriteBatch = std::function<base::Status(std::span<const std::span<uint8_t>> messages)>;
  // Fills the message's bytes (exactly the size asked for); an error sends nothing. A reference
  // to the caller's callable, so that a send allocates nothing to carry it.
  class Build {
   public:
    template <class F>
    Build(F& build)  // NOLINT: made from a lambda at each call
        : context_(&build), call_([](void* context, std::span<uint8_t> message) {
            return (*static_cast<F*>(context))(message);
          }) {}
    base::Status operator()(std::span<uint8_t> message) const { return call_(context_, message); }

   private:
    void* context_;
    base::Status (*call_)(void*, std::span<uint8_t>);
  };

  explicit SendQueue(WriteBatch write, base::Clock* clock = nullptr);
  // Drops what is still queued and waits for a write in progress.
  ~SendQueue();
  SendQueue(const SendQueue&) = delete;
  SendQueue& operator=(const SendQueue&) = delete;

  base::Status send(size_t size, const Build& build, Pace pace);
  // Waits at most `limit` until everything queued so far is written; false when it is not.
  bool flush(base::Duration limit);
  // Ends the queue with `why`: queued messages are dropped and every later send fails.
  void shut(const base::Error& why);
  // Bytes queued and not yet written (for tests and the benchmark's look inside).
  size_t queuedBytes() const;

 private:
  struct Entry {
    base::ByteBuffer bytes;
    uint64_t ticket = 0;
  };
  // A bulk sender waiting for room, on its own condition: room is granted in arrival order, so
  // streams that share the link take turns, and a finished write wakes only whom it lets in.
  struct RoomWaiter {
    size_t size = 0;
    bool granted = false;  // (mu_) its bytes were counted as queued
    std::condition_variable_any ready;
  };

  // A free buffer of `size` bytes (mu_ held).
  base::ByteBuffer takeBuffer(size_t size);
  void giveBack(std::vector<Entry>& written);
  // Writes a batch taken from the queue (the caller holds the write role, not mu_), then notes
  // it written, or ends the queue with the failure, and keeps the buffers for later messages.
  base::Status writeBatch(std::vector<Entry>& batch);
  // Makes sure the writer task runs (mu_ held); false when it could not be started.
  bool startWriter();
  void writerLoop(std::stop_token stop);
  // Writes batch after batch while the queue holds some; the caller holds the write role and
  // `lock`, which is released around each write.
  void drain(std::unique_lock<std::mutex>& lock);
  // Ends the queue with `why` unless it has ended already (mu_ held).
  void failLocked(const base::Error& why);
  // Wakes the senders and flushes waiting on changed_, if any (mu_ held).
  void notifyChangedLocked();
  // Waits on changed_ until `done` holds, counted among its waiters (mu_ held through `lock`).
  template <class Done>
  void waitForChange(std::unique_lock<std::mutex>& lock, Done done) {
    ++changeWaiters_;
    changed_.wait(lock, done);
    --changeWaiters_;
  }
  // Lets waiting bulk senders in, first come first served, while there is room; after the end,
  // wakes them all to fail (mu_ held).
  void grantRoomLocked();

  const WriteBatch write_;
  base::Clock& clock_;

  std::mutex buildMu_;  // held across one build and its queueing: the order of the link

  mutable std::mutex mu_;
  std::condition_variable_any changed_;     // room, a write or the end: for senders and flushes
  int changeWaiters_ = 0;                   // (mu_) tasks waiting on changed_
  std::condition_variable_any writerWake_;  // the writer task's: a message is queued and nobody writes
  std::deque<Entry> queue_;          // (mu_) built, not yet written, in order
  size_t queued_ = 0;                // (mu_) bytes in queue_ and in the batch being written
  std::vector<base::ByteBuffer> free_;  // (mu_)
  std::deque<RoomWaiter*> bulkWaiters_;  // (mu_) in arrival order
  bool writing_ = false;             // (mu_) someone holds the write role
  uint64_t nextTicket_ = 1;          // (mu_) the next message's place in the order
  uint64_t writtenUpTo_ = 0;         // (mu_) every ticket up to this one has been written
  base::Status failure_ = base::ok();  // (mu_) the first failed write, or the shut
  bool writerStarted_ = false;       // (mu_)
  std::chrono::steady_clock::time_point lastPrompt_{};  // (mu_) when the last prompt send returned
  base::TaskGroup writer_;           // last: the writer task uses the rest
};

}  // namespace vtransport
