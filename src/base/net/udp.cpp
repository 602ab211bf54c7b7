/*
 * Creates datagram sockets, bound to an address or connected to a peer, and moves datagrams
 * through them singly or in batches. Each transfer is a lambda handed to the socket core under a
 * read or write direction; the deadline setters and close act on that same core. Addresses are
 * converted at the edge: IPv4 targets are mapped for an IPv6 socket, and senders are reported
 * unmapped. The local and remote addresses are fixed at construction, so methods read them without
 * a lock.
 */
#include "base/net/udp.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <optional>
#include <vector>

#include "base/format.h"
#include "base/net/errors.h"
#include "base/syserror.h"

namespace base::net {

namespace {
using Direction = SocketCore::Direction;
}  // namespace

UdpSocket::UdpSocket(std::unique_ptr<SocketCore> core, Address local, Address remote)
    : core_(std::move(core)), local_(std::move(local)), remote_(std::move(remote)) {}

UdpSocket::~UdpSocket() = default;

Result<std::unique_ptr<UdpSocket>> UdpSocket::bind(const Address& address, const UdpOptions& options) {
  const auto listenError = [&](const Error& cause) {
    return fail(errorf("listen udp %s: %w", address.toString(), cause));
  };
  if (!address.valid()) return fail(Error("listen udp: missing address"));
  auto opened = SocketCore::open(address.family(), SOCK_DGRAM);
  if (!opened) return listenError(opened.error());
  std::unique_ptr<SocketCore> core = std::move(*opened);
  const int fd = core->fd();
  // Both options below must be set before ::bind, since the kernel checks them when it claims the
  // port.
  if (options.reuseAddress) {
    if (auto reuse = setSocketOption(fd, SOL_SOCKET, SO_REUSEADDR, 1, "SO_REUSEADDR"); !reuse) {
      return listenError(reuse.error());
    }
  }
  if (address.family() == Family::IPv6 && address.isUnspecified()) {
    // Set explicitly in both cases, so the system-wide default for IPv6 sockets does not decide
    // whether IPv4 peers are served.
    const int v6Only = options.dualStack ? 0 : 1;
    if (auto dual = setSocketOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, v6Only, "IPV6_V6ONLY"); !dual) {
      return listenError(dual.error());
    }
  }
  if (::bind(fd, address.raw(), address.rawLength()) != 0) return listenError(errnoError("bind", errno));
  // Read back after ::bind, so that a request for port 0 shows the port the kernel chose.
  Address local = localAddressOf(fd);
  return std::unique_ptr<UdpSocket>(new UdpSocket(std::move(core), std::move(local)));
}

Result<std::unique_ptr<UdpSocket>> UdpSocket::connect(const Address& remote) {
  const auto dialError = [&](const Error& cause) { return fail(errorf("dial udp %s: %w", remote.toString(), cause)); };
  if (!remote.valid()) return fail(Error("dial udp: missing address"));
  // The family comes from the unmapped address, so an IPv4-mapped IPv6 peer gets a plain IPv4
  // socket. Errors still show the address as the caller gave it.
  const Address target = remote.unmapped();
  auto opened = SocketCore::open(target.family(), SOCK_DGRAM);
  if (!opened) return dialError(opened.error());
  std::unique_ptr<SocketCore> core = std::move(*opened);
  // A datagram socket connects at once: the kernel only records the peer and picks the route.
  if (::connect(core->fd(), target.raw(), target.rawLength()) != 0) return dialError(errnoError("connect", errno));
  Address local = localAddressOf(core->fd());
  return std::unique_ptr<UdpSocket>(new UdpSocket(std::move(core), std::move(local), target));
}

Status UdpSocket::send(std::span<const uint8_t> bytes) {
  // A socket made by bind() has no peer, so this reports EDESTADDRREQ without a system call.
  if (!remote_.valid()) return fail(errorf("write udp %s: %w", local_.toString(), errnoError("send", EDESTADDRREQ)));
  auto sent = core_->io(Direction::Write, "send", [&](int fd) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  });
  if (!sent) return fail(errorf("write udp %s->%s: %w", local_.toString(), remote_.toString(), sent.error()));
  return ok();
}

Status UdpSocket::sendTo(std::span<const uint8_t> bytes, const Address& to) {
  // The target must match the socket's own family: an IPv6 socket reaches an IPv4 peer only
  // through its mapped form.
  const Address target = ipv6() ? to.mapped() : to.unmapped();
  auto sent = core_->io(Direction::Write, "sendto", [&](int fd) {
    return ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, target.raw(), target.rawLength());
  });
  if (!sent) return fail(errorf("write udp %s->%s: %w", local_.toString(), to.toString(), sent.error()));
  return ok();
}

Status UdpSocket::sendTo(std::string_view bytes, const Address& to) {
  return sendTo(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), to);
}

Result<Datagram> UdpSocket::recvFrom(std::span<uint8_t> buffer) {
  sockaddr_storage peer{};
  socklen_t peerLength = 0;
  auto received = core_->io(Direction::Read, "recvfrom", [&](int fd) {
    // The kernel overwrites this with the sender's address length, so every attempt starts again
    // from the full capacity.
    peerLength = sizeof peer;
    // MSG_TRUNC: the datagram's real length, so a cut one is reported as cut.
    return ::recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&peer), &peerLength);
  });
  if (!received) return fail(errorf("read udp %s: %w", local_.toString(), received.error()));
  Datagram datagram;
  // With MSG_TRUNC a 1500-byte datagram read into 1000 bytes returns 1500, which becomes size 1000
  // and truncated true.
  datagram.size = std::min(*received, buffer.size());
  datagram.truncated = *received > buffer.size();
  datagram.from = Address::fromSockaddr(reinterpret_cast<sockaddr*>(&peer), peerLength).unmapped();
  return datagram;
}

// Walks the batch with `done` as the index of the next datagram to try. 2500 datagrams that meet
// no short count go as 1024, 1024 and 452. An empty batch succeeds without touching the socket.
Status UdpSocket::sendBatch(std::span<const std::span<const uint8_t>> datagrams, const Address& to) {
  const Address target = ipv6() ? to.mapped() : to.unmapped();
  // The kernel takes at most UIO_MAXIOV (1024) messages per call; larger batches go in parts.
  constexpr size_t kMaxPerCall = 1024;
  const size_t perCall = std::min(datagrams.size(), kMaxPerCall);
  // Sized once and reused by every pass. The headers point into `vectors`, so it must not be
  // resized while a call uses them.
  std::vector<iovec> vectors(perCall);
  std::vector<mmsghdr> headers(perCall);
  std::optional<Error> firstError;
  for (size_t done = 0; done < datagrams.size();) {
    const size_t count = std::min(datagrams.size() - done, kMaxPerCall);
    for (size_t i = 0; i < count; ++i) {
      const auto& datagram = datagrams[done + i];
      // The const_cast only satisfies iovec, which has no const form; sending does not modify the
      // bytes.
      vectors[i] = iovec{const_cast<uint8_t*>(datagram.data()), datagram.size()};
      headers[i] = mmsghdr{};
      headers[i].msg_hdr.msg_name = const_cast<sockaddr*>(target.raw());
      headers[i].msg_hdr.msg_namelen = target.rawLength();
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    auto sent = core_->io(Direction::Write, "sendmmsg", [&](int fd) {
      return ::sendmmsg(fd, headers.data(), static_cast<unsigned>(count), MSG_NOSIGNAL);
    });
    if (sent) {
      done += *sent;  // a short count: the rest goes in the next call
      continue;
    }
    auto error = errorf("write udp %s->%s: %w", local_.toString(), to.toString(), sent.error());
    // As separate sends would: a datagram the kernel refuses is skipped and the rest still
    // go; the first failure is reported. Closed or past its deadline, nothing more can go.
    if (sent.error().is(kErrClosed) || sent.error().is(kErrTimeout)) return fail(std::move(error));
    // sendmmsg fails only when the first message of the call fails, so datagram `done` is the
    // refused one. If the third of five is refused, one call sends two, the next fails, and a last
    // one sends the remaining two. Stepping past it also keeps the loop from retrying it forever.
    if (!firstError) firstError = std::move(error);
    ++done;
  }
  if (firstError) return fail(std::move(*firstError));
  return ok();
}

Result<size_t> UdpSocket::recvBatch(std::span<const std::span<uint8_t>> buffers, std::span<Datagram> out) {
  const size_t capacity = std::min(buffers.size(), out.size());
  // With no buffers or no room in `out` this returns 0 at once, without waiting.
  if (capacity == 0) return size_t{0};
  std::vector<iovec> vectors(capacity);
  std::vector<sockaddr_storage> peers(capacity);
  std::vector<mmsghdr> headers(capacity);
  auto received = core_->io(Direction::Read, "recvmmsg", [&](int fd) {
    // Rebuilt on every attempt, because the kernel writes lengths and flags back into the headers.
    for (size_t i = 0; i < capacity; ++i) {
      vectors[i] = iovec{buffers[i].data(), buffers[i].size()};
      headers[i] = mmsghdr{};
      headers[i].msg_hdr.msg_name = &peers[i];
      headers[i].msg_hdr.msg_namelen = sizeof peers[i];
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    // MSG_DONTWAIT makes the call return with what is queued instead of blocking until all
    // `capacity` slots are filled.
    return ::recvmmsg(fd, headers.data(), static_cast<unsigned>(capacity), MSG_DONTWAIT, nullptr);
  });
  if (!received) return fail(errorf("read udp %s: %w", local_.toString(), received.error()));
  for (size_t i = 0; i < *received; ++i) {
    const msghdr& header = headers[i].msg_hdr;
    out[i].size = std::min<size_t>(headers[i].msg_len, buffers[i].size());
    // MSG_TRUNC is not requested in this call, so msg_len counts only the bytes copied, and a cut
    // datagram shows in its flags instead.
    out[i].truncated = (header.msg_flags & MSG_TRUNC) != 0;
    out[i].from = Address::fromSockaddr(reinterpret_cast<const sockaddr*>(&peers[i]), header.msg_namelen).unmapped();
  }
  return *received;
}

Status UdpSocket::close() {
  if (auto closed = core_->close(); !closed) {
    return fail(errorf("close udp %s: %w", local_.toString(), closed.error()));
  }
  return ok();
}

void UdpSocket::setReadDeadline(Deadline deadline) { core_->setDeadline(Direction::Read, deadline); }

void UdpSocket::setWriteDeadline(Deadline deadline) { core_->setDeadline(Direction::Write, deadline); }

// Two separate steps, read first, so the pair does not change atomically for other threads.
void UdpSocket::setDeadline(Deadline deadline) {
  setReadDeadline(deadline);
  setWriteDeadline(deadline);
}

Status UdpSocket::setBroadcast(bool on) {
  return setSocketOption(core_->fd(), SOL_SOCKET, SO_BROADCAST, on ? 1 : 0, "SO_BROADCAST");
}

// Linux caps the request at its configured maximum and doubles it for its own bookkeeping, so the
// size in effect can differ from `bytes`.
Status UdpSocket::setReadBuffer(int bytes) {
  return setSocketOption(core_->fd(), SOL_SOCKET, SO_RCVBUF, bytes, "SO_RCVBUF");
}

Status UdpSocket::setWriteBuffer(int bytes) {
  return setSocketOption(core_->fd(), SOL_SOCKET, SO_SNDBUF, bytes, "SO_SNDBUF");
}

}  // namespace base::net
