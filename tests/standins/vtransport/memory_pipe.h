// MemoryPipe: two connected in-memory transports, the fake beside Transport. What one end
// writes the other reads, whole and in order. Tests use it to play a host by hand, and fuzz
// targets feed it prepared messages; it also has switches a socket cannot offer cheaply
// (writes that hang, a read that fails with a chosen error).
//
//   auto [viewer, host] = vtransport::memoryPipe();
//   viewer->WriteMsg(bytes);          // host->ReadMsg() returns the same bytes
//   host->Close();                    // viewer reads the queued messages, then base::kEOF
//
// Errors read like a socket's: reads on a closed end fail with base::net::kErrClosed, after
// the peer's close (and its queued messages) with base::kEOF, after the read deadline with
// base::net::kErrTimeout; a write after either end closed fails with kErrClosed.
//
// Threads: every member is guarded by the pipe's one mutex; any task may call anything, and a
// close, a deadline move or a release of held writes wakes the waiting reads and writes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "vtransport/transport.h"

namespace vtransport {

class MemoryTransport final : public Transport, public Flusher {
 public:
  struct Shared;
  MemoryTransport(std::shared_ptr<Shared> shared, int side) : shared_(std::move(shared)), side_(side) {}

  base::Status Close() override;
  base::Result<Bytes> ReadMsg() override;
  base::Status SetReadDeadline(base::net::Deadline deadline) override;
  base::Status WriteMsg(std::span<const uint8_t> message) override;
  // Returns at once; the call and its limit are recorded.
  void Flush(base::Duration limit) override;

  // [SECTION] Test switches
  // While held, writes from this end wait (until released or either end closes): a stalled link.
  void holdWrites(bool hold);
  // The next read fails with this error (after the messages already queued).
  void failNextRead(base::Error error);
  // Messages written by this end so far, in order.
  std::vector<Bytes> written() const;
  // Flush calls so far and the limit of the last one.
  int flushes() const;
  std::optional<base::Duration> lastFlushLimit() const;
  bool closed() const;
  // The read deadline currently set on this end.
  base::net::Deadline readDeadline() const;

 private:
  std::shared_ptr<Shared> shared_;
  int side_;
};

struct MemoryTransport::Shared {
  struct End {
    std::deque<Bytes> inbox;  // messages waiting for this end's reads
    std::vector<Bytes> written;
    bool closed = false;
    bool holdWrites = false;
    bool keepWritten = true;
    std::optional<base::Error> readFailure;
    base::net::Deadline readDeadline;
    int flushes = 0;
    std::optional<base::Duration> lastFlushLimit;
  };
  std::mutex mutex;
  std::condition_variable changed;
  End ends[2];
};

enum class KeepWritten { Yes, No };

// Two connected ends: first for the viewer side, second for the host side by convention.
// KeepWritten::No skips the record of written messages (benchmarks, fuzzing).
std::pair<std::shared_ptr<MemoryTransport>, std::shared_ptr<MemoryTransport>> memoryPipe(
    KeepWritten keep = KeepWritten::Yes);

}  // namespace vtransport
