/*
 * Builds TCP connections and listeners on SocketCore, which supplies the waiting, the deadlines
 * and the closing. Dialling by name resolves the host and tries its addresses in turn, sharing out
 * one time limit; each attempt is a non-blocking connect that waits in the write direction. Reads
 * and accepts run under the read direction's lock and writes under the write direction's, so one
 * of each can proceed together. close marks the core first and then shuts the socket down, while
 * the descriptor stays open until the object is destroyed.
 */
#include "base/net/tcp.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/format.h"
#include "base/net/resolve.h"
#include "base/syserror.h"

namespace base::net {

namespace {

using Direction = SocketCore::Direction;
using namespace std::chrono_literals;

// Go's floor for one address's share of a dial's time limit.
constexpr Duration kMinimumDialShare = 2s;

// Gives each failed dial to a known address the same wording, with the cause wrapped so that
// callers can still test for kErrTimeout or kErrCanceled.
Result<std::unique_ptr<TcpConn>> dialFailure(const Address& address, const Error& cause) {
  return fail(errorf("dial tcp %s: %w", address.toString(), cause));
}

}  // namespace

// [SECTION] TcpConn

TcpConn::TcpConn(std::unique_ptr<SocketCore> core, Address local, Address remote)
    : core_(std::move(core)), local_(std::move(local)), remote_(std::move(remote)) {}

// Destroying core_ closes the descriptor even if close was never called; no operation may still be
// running on the object.
TcpConn::~TcpConn() = default;

// Dials one address. A timeout of zero or less sets no limit. Every early return destroys the core
// and with it the half-open socket.
Result<std::unique_ptr<TcpConn>> TcpConn::dial(const Address& address, Duration timeout, std::stop_token stop) {
  if (!address.valid()) return fail(Error("dial tcp: missing address"));
  if (stop.stop_requested()) return dialFailure(address, kErrCanceled);
  auto opened = SocketCore::open(address.family(), SOCK_STREAM);
  if (!opened) return dialFailure(address, opened.error());
  std::unique_ptr<SocketCore> core = std::move(*opened);
  // A pending connect reports its end as writability, so the limit is set as the write deadline
  // that waitReady observes.
  if (timeout > Duration::zero()) core->setDeadline(Direction::Write, deadlineAfter(timeout));

  if (::connect(core->fd(), address.raw(), address.rawLength()) != 0) {
    const int error = errno;
    // EINTR leaves the connect running in the background, like EINPROGRESS.
    if (error != EINPROGRESS && error != EINTR) return dialFailure(address, errnoError("connect", error));
    if (auto ready = core->waitReady(Direction::Write, stop); !ready) return dialFailure(address, ready.error());
    // Writability says only that the connect has ended, not how. SO_ERROR holds the outcome, with
    // 0 for success; a failing getsockopt is treated as a failed connect.
    int socketError = 0;
    socklen_t length = sizeof socketError;
    if (::getsockopt(core->fd(), SOL_SOCKET, SO_ERROR, &socketError, &length) != 0) socketError = errno;
    if (socketError != 0) return dialFailure(address, errnoError("connect", socketError));
  }
  // The limit was for the dial alone; left in place, it would make later writes fail with
  // kErrTimeout.
  core->setDeadline(Direction::Write, kNoDeadline);
  Address local = localAddressOf(core->fd());
  Address remote = peerAddressOf(core->fd());
  // The peer may already have gone, in which case getpeername fails and the dialled address is
  // used instead.
  if (!remote.valid()) remote = address.unmapped();
  auto conn = std::unique_ptr<TcpConn>(new TcpConn(std::move(core), std::move(local), std::move(remote)));
  (void)conn->setNoDelay(true);  // best effort, as on every platform that has it
  return conn;
}

Result<std::unique_ptr<TcpConn>> TcpConn::dial(std::string_view hostPort, Duration timeout, std::stop_token stop,
                                               Family family) {
  // A plain time point, read only with a limit: GCC 12 warned that an optional's value, read
  // only once set, may be uninitialised.
  const bool limited = timeout > Duration::zero();
  // Fixed before the look-up, so time spent resolving is taken from what the addresses get.
  const auto overall = limited ? deadlineAfter(timeout) : std::chrono::steady_clock::time_point{};
  auto parts = splitHostPort(hostPort);
  if (!parts) return fail(errorf("dial tcp %s: %w", hostPort, parts.error()));
  auto port = parsePort(parts->second);
  if (!port) return fail(errorf("dial tcp %s: %w", hostPort, port.error()));
  ResolveOptions lookup;
  lookup.family = family;
  lookup.timeout = timeout;
  lookup.stop = stop;
  auto addresses = resolve(parts->first, *port, lookup);
  if (!addresses) return fail(errorf("dial tcp: %w", addresses.error()));

  std::optional<Error> firstError;
  const size_t count = addresses->size();
  for (size_t i = 0; i < count; ++i) {
    const Address& address = (*addresses)[i];
    Duration share{0};
    if (limited) {
      const auto left = std::chrono::duration_cast<Duration>(overall - std::chrono::steady_clock::now());
      if (left <= Duration::zero()) {
        if (!firstError) firstError = errorf("dial tcp %s: %w", address.toString(), kErrTimeout);
        break;
      }
      // Divides what is left among the addresses not yet tried. With 9 s and three addresses the
      // first gets 3 s; if it fails at once, the second gets about 4.5 s. With 3 s for three, the
      // 1 s share is raised to 2 s, the second gets the remaining 1 s, and the third may find
      // nothing left.
      share = left / static_cast<int64_t>(count - i);
      if (share < kMinimumDialShare) share = std::min(left, kMinimumDialShare);
    }
    auto conn = dial(address, share, stop);
    if (conn) return conn;
    // The first address's failure is the one reported, since later ones are often only a fallback.
    if (!firstError) firstError = conn.error();
    if (stop.stop_requested()) break;
  }
  // firstError is set here: resolve returns at least one address on success, and each way out of
  // the loop without a connection records an error first.
  return fail(*firstError);
}

Error TcpConn::opError(std::string_view op, const Error& cause) const {
  return errorf("%s tcp %s->%s: %w", op, local_.toString(), remote_.toString(), cause);
}

Result<size_t> TcpConn::read(std::span<uint8_t> buffer) {
  // recv returns 0 for an empty buffer, which would be taken for the end of the stream below.
  if (buffer.empty()) return size_t{0};
  auto count = core_->io(Direction::Read, "read",
                         [&](int fd) { return ::recv(fd, buffer.data(), buffer.size(), 0); });
  if (!count) return fail(opError("read", count.error()));
  // The end of the stream is returned bare, without the addresses that opError adds to real
  // failures.
  if (*count == 0) return fail(kEOF);
  return count;
}

// Fills the whole buffer or fails. done and ended live outside the lambda because io calls it
// again after each wait: if 4 of 10 bytes arrive before EAGAIN, the next call continues at offset
// 4. An empty buffer succeeds without a recv.
Status TcpConn::readFull(std::span<uint8_t> buffer) {
  size_t done = 0;
  bool ended = false;
  // One io() call for the whole buffer, so no other reader takes bytes from its middle.
  auto filled = core_->io(Direction::Read, "read", [&](int fd) -> ssize_t {
    while (done < buffer.size()) {
      const ssize_t got = ::recv(fd, buffer.data() + done, buffer.size() - done, 0);
      if (got < 0) return -1;
      if (got == 0) {
        ended = true;
        break;
      }
      done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
  });
  if (!filled) return fail(opError("read", filled.error()));
  // An end before the first byte is a clean kEOF; an end after some bytes means a message was cut
  // short.
  if (ended) return fail(done == 0 ? kEOF : kErrUnexpectedEOF);
  return ok();
}

// Returns success only once the kernel has taken every byte. After a failure part of the data may
// already have been sent, so repeating the whole write could duplicate it.
Status TcpConn::writeAll(std::span<const uint8_t> bytes) {
  size_t done = 0;
  // One io() call for the whole write: partial sends resume where they stopped, and no other
  // writer's bytes land in the middle.
  auto written = core_->io(Direction::Write, "write", [&](int fd) -> ssize_t {
    while (done < bytes.size()) {
      // MSG_NOSIGNAL turns a write to a broken connection into an EPIPE error; without it SIGPIPE
      // would by default end the process.
      const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (sent < 0) return -1;
      done += static_cast<size_t>(sent);
    }
    return static_cast<ssize_t>(done);
  });
  if (!written) return fail(opError("write", written.error()));
  return ok();
}

Status TcpConn::writeAll(std::span<const std::span<const uint8_t>> pieces) {
  IoSlices slices(pieces);
  // Checked before anything is sent, because IoSlices leaves out the pieces beyond its limit and
  // the peer would get a truncated message.
  if (!slices.fits()) return fail(opError("write", Error("more pieces than one write takes")));
  auto written = core_->io(Direction::Write, "write", [&](int fd) -> ssize_t {
    // Counts only this attempt and may restart at zero after a wait, since slices itself remembers
    // what is still to send.
    size_t done = 0;
    while (!slices.done()) {
      msghdr message = slices.message();
      const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
      if (sent < 0) return -1;
      // With pieces of 4 and 10 bytes and 6 sent, the first piece is dropped and the second keeps
      // its last 8 bytes.
      slices.advance(static_cast<size_t>(sent));
      done += static_cast<size_t>(sent);
    }
    return static_cast<ssize_t>(done);
  });
  if (!written) return fail(opError("write", written.error()));
  return ok();
}

Status TcpConn::writeAll(std::string_view bytes) {
  return writeAll(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Ends only the sending side; reading goes on until the peer finishes. The closed check is needed
// because the descriptor stays open after close, so the system call alone would not report
// kErrClosed.
Status TcpConn::shutdownWrite() {
  if (core_->isClosed()) return fail(opError("shutdown", kErrClosed));
  if (::shutdown(core_->fd(), SHUT_WR) != 0) return fail(opError("shutdown", errnoError("shutdown", errno)));
  return ok();
}

Status TcpConn::close() {
  // The core is marked closed before the shutdown, so an operation woken by it finds the flag and
  // reports kErrClosed rather than an end of stream. A second close stops here with an error.
  if (auto closed = core_->close(); !closed) return fail(opError("close", closed.error()));
  // The peer sees the end now, not when the last owner lets go of this object.
  ::shutdown(core_->fd(), SHUT_RDWR);
  return ok();
}

void TcpConn::setReadDeadline(Deadline deadline) { core_->setDeadline(Direction::Read, deadline); }

void TcpConn::setWriteDeadline(Deadline deadline) { core_->setDeadline(Direction::Write, deadline); }

// Two separate stores, not one atomic step: another thread may briefly see the new read deadline
// with the old write deadline.
void TcpConn::setDeadline(Deadline deadline) {
  setReadDeadline(deadline);
  setWriteDeadline(deadline);
}

Status TcpConn::setNoDelay(bool on) {
  return setSocketOption(core_->fd(), IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0, "TCP_NODELAY");
}

// [SECTION] TcpListener

TcpListener::TcpListener(std::unique_ptr<SocketCore> core, Address local)
    : core_(std::move(core)), local_(std::move(local)) {}

TcpListener::~TcpListener() = default;

// Sets the options before bind, where they take effect, then binds and listens. On each failure
// the core's destructor closes the socket.
Result<std::unique_ptr<TcpListener>> TcpListener::listen(const Address& address, int backlog) {
  const auto listenError = [&](const Error& cause) {
    return fail(errorf("listen tcp %s: %w", address.toString(), cause));
  };
  if (!address.valid()) return fail(Error("listen tcp: missing address"));
  auto opened = SocketCore::open(address.family(), SOCK_STREAM);
  if (!opened) return listenError(opened.error());
  std::unique_ptr<SocketCore> core = std::move(*opened);
  const int fd = core->fd();
  // Without this option a restarted server could not bind while old connections on the port linger
  // in TIME_WAIT.
  if (auto reuse = setSocketOption(fd, SOL_SOCKET, SO_REUSEADDR, 1, "SO_REUSEADDR"); !reuse) {
    return listenError(reuse.error());
  }
  // Clearing IPV6_V6ONLY on the wildcard address lets one socket take IPv4 peers too, whatever the
  // system default. They arrive as mapped addresses, which accept unwraps.
  if (address.family() == Family::IPv6 && address.isUnspecified()) {
    if (auto dual = setSocketOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0, "IPV6_V6ONLY"); !dual) {
      return listenError(dual.error());
    }
  }
  if (::bind(fd, address.raw(), address.rawLength()) != 0) return listenError(errnoError("bind", errno));
  if (::listen(fd, backlog) != 0) return listenError(errnoError("listen", errno));
  // Read back from the socket because port 0 asks the system to choose one; this holds the port
  // actually bound.
  Address local = localAddressOf(fd);
  return std::unique_ptr<TcpListener>(new TcpListener(std::move(core), std::move(local)));
}

Result<std::unique_ptr<TcpConn>> TcpListener::accept() {
  const auto acceptError = [&](const Error& cause) {
    return fail(errorf("accept tcp %s: %w", local_.toString(), cause));
  };
  sockaddr_storage peer{};
  socklen_t peerLength = 0;
  // The "count" io() hands back is the new descriptor.
  auto accepted = core_->io(Direction::Read, "accept", [&](int fd) -> int {
    for (;;) {
      // accept4 overwrites the length with the size of the peer's address, so it must be reset to
      // the full buffer before each try.
      peerLength = sizeof peer;
      const int conn = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (conn >= 0 || errno != ECONNABORTED) return conn;  // a connection reset in the queue: take the next
    }
  });
  if (!accepted) return acceptError(accepted.error());
  // adopt takes over the new descriptor and closes it on failure, so nothing has to be closed
  // here.
  auto adopted = SocketCore::adopt(static_cast<int>(*accepted));
  if (!adopted) return acceptError(adopted.error());
  std::unique_ptr<SocketCore> core = std::move(*adopted);
  Address local = localAddressOf(core->fd());
  Address remote = Address::fromSockaddr(reinterpret_cast<sockaddr*>(&peer), peerLength).unmapped();
  auto conn = std::unique_ptr<TcpConn>(new TcpConn(std::move(core), std::move(local), std::move(remote)));
  (void)conn->setNoDelay(true);
  return conn;
}

// Marking the core closed also wakes a waiting accept, which then fails with kErrClosed.
Status TcpListener::close() {
  if (auto closed = core_->close(); !closed) {
    return fail(errorf("close tcp %s: %w", local_.toString(), closed.error()));
  }
  // Stops listening at once: connections that come after are refused, not queued.
  ::shutdown(core_->fd(), SHUT_RDWR);
  return ok();
}

// accept waits in the read direction, so the read deadline is the one that limits it.
void TcpListener::setDeadline(Deadline deadline) { core_->setDeadline(Direction::Read, deadline); }

}  // namespace base::net
