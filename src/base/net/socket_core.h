// SocketCore: the shared heart of every socket (and of a child process's pipes): a non-blocking
// descriptor, one wake-up eventfd per direction, atomic read and write deadlines and a closed
// flag.
//
// An operation waits in poll on {descriptor, wake fd}. close() writes the wake fd of both
// directions, and setDeadline() writes the one of its direction when an operation is waiting
// there, so a waiter re-reads its deadline at once (a deadline already past ends the wait with
// kErrTimeout) and, after close(), every waiting and later operation fails at once with
// kErrClosed. A deadline set while nobody waits costs no system call: a connection that sets
// its write deadline before every message writes no eventfd for it. (A waiter counts itself in
// waiters_ before it reads the deadline, and setDeadline() stores the deadline before it reads
// waiters_, both sequentially consistent: either the setter sees the waiter and wakes it, or the
// waiter sees the new deadline.) The descriptor itself stays open until the destructor (or
// closeAndRelease()), so another task's close never lets its number be reused under a call in
// flight.
//
// Threads: any thread may call any method; only the destructor needs the caller to hold the
// object alone. One operation per direction runs at a time (readLock_ or writeLock_ is held
// for its length, as Go serialises the reads and the writes of one connection); a read and a
// write run side by side. Deadlines and the closed flag are atomics, never behind a lock.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>

#include "base/net/address.h"
#include "base/net/deadline.h"
#include "base/net/errors.h"
#include "base/result.h"
#include "base/syserror.h"

namespace base::net {

class SocketCore {
 public:
  enum class Direction { Read = 0, Write = 1 };

  // Takes ownership of `fd` (closing it on failure too) and makes it non-blocking.
  static Result<std::unique_ptr<SocketCore>> adopt(int fd);
  // A new socket (close-on-exec, non-blocking) of `family` and `type` (SOCK_STREAM, SOCK_DGRAM).
  static Result<std::unique_ptr<SocketCore>> open(Family family, int type);

  ~SocketCore();
  SocketCore(const SocketCore&) = delete;
  SocketCore& operator=(const SocketCore&) = delete;

  // The descriptor, for socket options and addresses; -1 after closeAndRelease().
  int fd() const { return fd_.load(std::memory_order_acquire); }

  void setDeadline(Direction direction, Deadline deadline);
  Deadline deadline(Direction direction) const;

  // How many times the direction's wake fd was written (deadline changes that found a waiter,
  // close, stop requests): what a deadline change costs, for tests.
  uint64_t wakesSent(Direction direction) const {
    return wakesSent_[static_cast<int>(direction)].load(std::memory_order_relaxed);
  }
  // Operations waiting for readiness in the direction now (0 or 1), for tests.
  int waiting(Direction direction) const { return waiters_[static_cast<int>(direction)].load(); }

  // Marks the core closed and wakes every waiter. The first call succeeds; later calls fail
  // with kErrClosed, as closing a closed connection does.
  Status close();
  bool isClosed() const { return closed_.load(std::memory_order_acquire); }
  // close(), then closes the descriptor itself as soon as no operation holds it, so that the
  // other end of a pipe sees the end at once. Returns close()'s result.
  Status closeAndRelease();

  // Runs `attempt(fd)`, a non-blocking system call that returns a count >= 0 or -1 with errno,
  // under the direction's lock. Fails before the call when the core is closed (kErrClosed) or
  // the direction's deadline has passed (kErrTimeout); retries on EINTR; on EAGAIN waits for
  // readiness, the deadline, close or `stop` (kErrCanceled). A failed call gives
  // "<syscall>: <system text>" wrapping the errno's sentinel.
  template <class Attempt>
  Result<size_t> io(Direction direction, std::string_view syscall, Attempt&& attempt, std::stop_token stop = {}) {
    std::unique_lock lock(lockFor(direction));
    for (;;) {
      ZVN_TRY_VOID(checkUsable(direction));
      const auto count = attempt(fd());
      if (count >= 0) return static_cast<size_t>(count);
      const int error = errno;
      if (error == EINTR) continue;
      if (error != EAGAIN && error != EWOULDBLOCK) return fail(errnoError(syscall, error));
      ZVN_TRY_VOID(waitLocked(direction, stop));
    }
  }

  // Waits (under the direction's lock) until the descriptor is ready for `direction`; the
  // same failures as io(). For a non-blocking connect.
  Status waitReady(Direction direction, std::stop_token stop = {});

 private:
  SocketCore(int fd, int readWake, int writeWake);
  std::mutex& lockFor(Direction direction) { return direction == Direction::Read ? readLock_ : writeLock_; }
  Status checkUsable(Direction direction) const;
  Status waitLocked(Direction direction, const std::stop_token& stop);
  void wake(Direction direction);
  void drainWake(Direction direction);

  static constexpr int64_t kNone = INT64_MAX;

  std::atomic<int> fd_;
  const int wakeFds_[2];
  std::atomic<int64_t> deadlines_[2] = {kNone, kNone};  // steady-clock nanoseconds
  std::atomic<bool> closed_{false};
  std::atomic<int> waiters_[2] = {0, 0};            // operations inside waitLocked, per direction
  std::atomic<uint64_t> wakesSent_[2] = {0, 0};
  std::mutex readLock_;
  std::mutex writeLock_;
};

// The local and peer addresses of a socket; no address when the call fails. An IPv4-mapped
// address (a dual-stack socket's IPv4 peer) is given as the IPv4 address.
Address localAddressOf(int fd);
Address peerAddressOf(int fd);

// setsockopt of an int; `what` names the option in the error ("setsockopt TCP_NODELAY: ...").
Status setSocketOption(int fd, int level, int name, int value, std::string_view what);

}  // namespace base::net
