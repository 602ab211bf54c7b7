/*
 * Runs non-blocking descriptors with waits that a deadline change, a close or a stop request can
 * interrupt. Each direction has an eventfd that is polled beside the descriptor; whoever changes
 * the state stores it first and then writes the eventfd, and the waiter drains it before it reads
 * the state again. waitLocked holds that loop and expects its caller to hold the direction's lock.
 * close only sets the flag and wakes the waiters; the descriptor goes in closeAndRelease or the
 * destructor.
 */
#include "base/net/socket_core.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "base/format.h"

namespace base::net {

namespace {

int64_t steadyNanos(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Picks the slot of a direction in the paired arrays: deadlines, waiters, wake descriptors and
// wake counts.
int index(SocketCore::Direction direction) { return direction == SocketCore::Direction::Read ? 0 : 1; }

}  // namespace

Result<std::unique_ptr<SocketCore>> SocketCore::adopt(int fd) {
  if (fd < 0) return fail(errnoError("socket", EBADF));
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    // errno is saved first because close may overwrite it.
    const int error = errno;
    ::close(fd);
    return fail(errnoError("fcntl", error));
  }
  const int readWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The second eventfd is not tried when the first failed, so errno still tells of that first
  // failure and one test of writeWake covers both.
  const int writeWake = readWake < 0 ? -1 : ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (writeWake < 0) {
    const int error = errno;
    if (readWake >= 0) ::close(readWake);
    ::close(fd);
    return fail(errnoError("eventfd", error));
  }
  return std::unique_ptr<SocketCore>(new SocketCore(fd, readWake, writeWake));
}

// Every family other than IPv6, Unspecified included, opens an IPv4 socket.
Result<std::unique_ptr<SocketCore>> SocketCore::open(Family family, int type) {
  const int domain = family == Family::IPv6 ? AF_INET6 : AF_INET;
  const int fd = ::socket(domain, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(errnoError("socket", errno));
  return adopt(fd);
}

SocketCore::SocketCore(int fd, int readWake, int writeWake) : fd_(fd), wakeFds_{readWake, writeWake} {}

SocketCore::~SocketCore() {
  // The descriptor is -1 here when closeAndRelease has already closed it; closing the old number
  // again could hit an unrelated file.
  if (const int fd = fd_.load(); fd >= 0) ::close(fd);
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
}

void SocketCore::setDeadline(Direction direction, Deadline deadline) {
  const int i = index(direction);
  deadlines_[i].store(deadline ? steadyNanos(*deadline) : kNone, std::memory_order_seq_cst);
  // After the store: a waiter that counted itself before this load is woken and re-reads the
  // deadline; one that counts itself later reads the new value before it polls.
  if (waiters_[i].load(std::memory_order_seq_cst) > 0) wake(direction);
}

Deadline SocketCore::deadline(Direction direction) const {
  const int64_t nanos = deadlines_[index(direction)].load(std::memory_order_acquire);
  if (nanos == kNone) return kNoDeadline;
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nanos));
}

Status SocketCore::close() {
  // The exchange lets exactly one caller see false, so of several concurrent closes one succeeds.
  // The flag is set before the wakes, so a woken waiter finds it.
  if (closed_.exchange(true, std::memory_order_acq_rel)) return fail(kErrClosed);
  wake(Direction::Read);
  wake(Direction::Write);
  return ok();
}

// close comes first because it makes waiting operations leave and give up their locks; taking the
// locks first could block on an idle read for good. The descriptor is released even if close
// reports that the core was already closed.
Status SocketCore::closeAndRelease() {
  Status status = close();
  std::scoped_lock lock(readLock_, writeLock_);  // every operation has left
  if (const int fd = fd_.exchange(-1); fd >= 0) ::close(fd);
  return status;
}

Status SocketCore::waitReady(Direction direction, std::stop_token stop) {
  std::unique_lock lock(lockFor(direction));
  ZVN_TRY_VOID(checkUsable(direction));
  return waitLocked(direction, stop);
}

Status SocketCore::checkUsable(Direction direction) const {
  if (isClosed()) return fail(kErrClosed);
  const int64_t deadline = deadlines_[index(direction)].load(std::memory_order_acquire);
  if (deadline != kNone && steadyNanos(std::chrono::steady_clock::now()) >= deadline) return fail(kErrTimeout);
  return ok();
}

Status SocketCore::waitLocked(Direction direction, const std::stop_token& stop) {
  const auto onStop = [this, direction] { wake(direction); };
  std::optional<std::stop_callback<decltype(onStop)>> stopWake;
  // If a stop was already requested, the callback runs inside emplace, and the loop's first pass
  // then returns kErrCanceled. On leaving, the callback's destructor waits for a call running on
  // another thread, so wake cannot run after this wait has ended.
  if (stop.stop_possible()) stopWake.emplace(stop, onStop);

  const int i = index(direction);
  waiters_[i].fetch_add(1, std::memory_order_seq_cst);
  struct Leave {
    std::atomic<int>& waiters;
    ~Leave() { waiters.fetch_sub(1, std::memory_order_seq_cst); }
  } leave{waiters_[i]};

  const short events = direction == Direction::Read ? POLLIN : POLLOUT;
  for (;;) {
    // State is read again on every pass, and the timeout is computed afresh from the absolute
    // deadline, so interruptions and wakes do not lengthen the wait.
    if (isClosed()) return fail(kErrClosed);
    if (stop.stop_requested()) return fail(kErrCanceled);
    timespec timeout{};
    timespec* timeoutOrNone = nullptr;
    // Read only after this waiter was counted (see setDeadline).
    if (const int64_t deadline = deadlines_[i].load(std::memory_order_seq_cst); deadline != kNone) {
      const int64_t left = deadline - steadyNanos(std::chrono::steady_clock::now());
      if (left <= 0) return fail(kErrTimeout);
      // Splits the rest into seconds and nanoseconds: 1,500,000,000 ns becomes 1 s and 500,000,000
      // ns.
      timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(left % 1'000'000'000);
      timeoutOrNone = &timeout;
    }
    pollfd fds[2] = {{fd(), events, 0}, {wakeFds_[i], POLLIN, 0}};
    if (::ppoll(fds, 2, timeoutOrNone, nullptr) < 0) {
      if (errno == EINTR) continue;
      return fail(errnoError("poll", errno));
    }
    // Without the drain the eventfd would stay readable and the loop would spin. A wake left over
    // from an earlier wait costs one extra pass.
    if (fds[1].revents != 0) drainWake(direction);
    // Ready, or an error or hang-up that the next system call reports.
    if (fds[0].revents != 0) return ok();
  }
}

void SocketCore::wake(Direction direction) {
  wakesSent_[index(direction)].fetch_add(1, std::memory_order_relaxed);
  const uint64_t one = 1;
  // Cannot block (non-blocking eventfd) and cannot meaningfully fail short of a full counter,
  // which still leaves the fd readable.
  [[maybe_unused]] const auto written = ::write(wakeFds_[index(direction)], &one, sizeof one);
}

// One read resets the eventfd's counter to zero, so several wakes collapse into one. With nothing
// to read it returns at once, as the descriptor is non-blocking.
void SocketCore::drainWake(Direction direction) {
  uint64_t count = 0;
  [[maybe_unused]] const auto got = ::read(wakeFds_[index(direction)], &count, sizeof count);
}

Address localAddressOf(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
  return Address::fromSockaddr(reinterpret_cast<sockaddr*>(&storage), length).unmapped();
}

Address peerAddressOf(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
  return Address::fromSockaddr(reinterpret_cast<sockaddr*>(&storage), length).unmapped();
}

// Covers only options whose value is an int; those that take a struct, such as SO_LINGER, do not
// fit.
Status setSocketOption(int fd, int level, int name, int value, std::string_view what) {
  if (::setsockopt(fd, level, name, &value, sizeof value) != 0) {
    return fail(errnoError(format("setsockopt %s", what), errno));
  }
  return ok();
}

}  // namespace base::net
