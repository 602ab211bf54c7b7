// UDP sockets with deadlines and close-from-anywhere, for hole punching, the reliable stream,
// router discovery and LAN broadcast.
//
//   auto socket = UdpSocket::bind(Address::any(Family::IPv4));   // port 0: any free port
//   socket.value()->sendTo(bytes, peer);
//   socket.value()->setReadDeadline(deadlineAfter(200ms));
//   auto datagram = socket.value()->recvFrom(buffer);          // kErrTimeout, kErrClosed
//
// A connected socket (UdpSocket::connect) talks to one peer: the system picks the local
// address it would use toward that peer (localAddress() reports it, which is how a caller
// learns its own address toward a router without sending anything), send() needs no target,
// and only that peer's datagrams are received.
//
// Ownership and threads as for TcpConn (tcp.h): handed out as std::unique_ptr, shared as
// std::shared_ptr; any method from any thread; one receive and one send run at a time, side by
// side. Another task may move the read deadline (into the past to end a waiting receive at
// once) or close the socket (waking it with kErrClosed). Peers of a dual-stack socket that
// speak IPv4 are reported as IPv4 addresses, and IPv4 targets are mapped for it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/net/address.h"
#include "base/net/deadline.h"
#include "base/net/socket_core.h"
#include "base/result.h"

namespace base::net {

struct UdpOptions {
  // For the IPv6 wildcard "[::]": whether IPv4 peers are served too (IPV6_V6ONLY off).
  bool dualStack = true;
  // SO_REUSEADDR: several sockets may bind one port (multicast listeners).
  bool reuseAddress = false;
};

struct Datagram {
  size_t size = 0;         // bytes placed in the buffer
  Address from;
  bool truncated = false;  // the datagram was longer than the buffer; the rest is lost
};

class UdpSocket {
 public:
  static Result<std::unique_ptr<UdpSocket>> bind(const Address& address, const UdpOptions& options = {});
  // A socket of the peer's family on a port the system picks, connected to `remote`. No
  // datagram is sent. Errors read "dial udp <remote>: ...".
  static Result<std::unique_ptr<UdpSocket>> connect(const Address& remote);

  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Sends one datagram (whole or not at all), waiting only while the send buffer is full.
  Status sendTo(std::span<const uint8_t> bytes, const Address& to);
  Status sendTo(std::string_view bytes, const Address& to);
  // Sends one datagram to the connected peer (connect() only).
  Status send(std::span<const uint8_t> bytes);
  // Receives one datagram; waits until one comes, the read deadline passes or close().
  Result<Datagram> recvFrom(std::span<uint8_t> buffer);
  // Several datagrams to one peer in one system call (sendmmsg), in order, each whole or not
  // at all; waits only while the send buffer is full. Returns once all are sent.
  Status sendBatch(std::span<const std::span<const uint8_t>> datagrams, const Address& to);
  // Waits as recvFrom for the first datagram, then takes the ones already queued behind it in
  // the same system call (recvmmsg): datagram i lands in buffers[i] and is described by
  // out[i]. Returns how many arrived (at least 1, at most min(buffers, out)).
  Result<size_t> recvBatch(std::span<const std::span<uint8_t>> buffers, std::span<Datagram> out);

  Status close();
  bool isClosed() const { return core_->isClosed(); }
  void setReadDeadline(Deadline deadline);
  void setWriteDeadline(Deadline deadline);
  void setDeadline(Deadline deadline);

  // Allows sends to broadcast addresses (255.255.255.255, a subnet's broadcast address).
  Status setBroadcast(bool on);
  // The kernel's receive and send buffer sizes.
  Status setReadBuffer(int bytes);
  Status setWriteBuffer(int bytes);

  const Address& localAddress() const { return local_; }
  // The connected peer; no address for a socket made by bind().
  const Address& remoteAddress() const { return remote_; }

 private:
  UdpSocket(std::unique_ptr<SocketCore> core, Address local, Address remote = {});
  bool ipv6() const { return local_.family() == Family::IPv6; }

  std::unique_ptr<SocketCore> core_;
  const Address local_;
  const Address remote_;
};

}  // namespace base::net
