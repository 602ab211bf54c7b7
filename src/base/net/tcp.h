// TCP connections and listeners with deadlines and close-from-anywhere.
//
//   auto conn = TcpConn::dial("127.0.0.1:9150", 5s);      // Result<std::unique_ptr<TcpConn>>
//   conn.value()->setReadDeadline(deadlineAfter(4s));
//   auto n = conn.value()->read(buffer);                  // kErrTimeout, kErrClosed, kEOF
//
// Ownership: dial() and accept() hand out std::unique_ptr; an object that several tasks use
// (a reader task and the owner that closes it) is held by std::shared_ptr (a unique_ptr
// converts). The objects never move, so every method may be called from any thread while the
// owner keeps them alive; close() from one task wakes the others' reads, writes and accepts with
// kErrClosed. One read and one write may run at the same time; further reads (or writes) wait
// for the one before. Errors read as in Go ("dial tcp 127.0.0.1:9: connect: connection
// refused", "read tcp 127.0.0.1:5000->127.0.0.1:9150: i/o timeout") and wrap the sentinels of
// errors.h and syserror.h. The end of the stream is base::kEOF itself.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/net/address.h"
#include "base/net/deadline.h"
#include "base/net/io_slices.h"
#include "base/net/socket_core.h"
#include "base/result.h"

namespace base::net {

class TcpConn {
 public:
  // Connects to `address`. A zero timeout means none of our own (the system's connect timeout
  // still applies). New connections have TCP_NODELAY on, as small control messages want.
  static Result<std::unique_ptr<TcpConn>> dial(const Address& address, Duration timeout, std::stop_token stop = {});
  // Resolves "host:port" (a name or an IP literal, optionally restricted to one family) and
  // tries its addresses in order, sharing the time limit among them the way Go does; the first
  // failure is reported when every address fails.
  static Result<std::unique_ptr<TcpConn>> dial(std::string_view hostPort, Duration timeout, std::stop_token stop = {},
                                               Family family = Family::Unspecified);

  ~TcpConn();
  TcpConn(const TcpConn&) = delete;
  TcpConn& operator=(const TcpConn&) = delete;

  // Reads what is there (at least one byte, waiting when none is). An empty buffer returns 0.
  Result<size_t> read(std::span<uint8_t> buffer);
  // Fills the buffer; kEOF when the stream ended before the first byte, kErrUnexpectedEOF after.
  Status readFull(std::span<uint8_t> buffer);
  // Writes every byte, waiting as the peer reads, until done, an error, the write deadline or
  // close.
  Status writeAll(std::span<const uint8_t> bytes);
  Status writeAll(std::string_view bytes);
  // Writes the pieces back to back as one stream of bytes, gathered by sendmsg: a header and its
  // payload leave in one system call when the socket has room, and partial sends resume where
  // they stopped. At most IoSlices::kMaxPieces non-empty pieces.
  Status writeAll(std::span<const std::span<const uint8_t>> pieces);
  // Sends our end of the stream (the peer reads EOF); reads go on.
  Status shutdownWrite();
  // Wakes every operation with kErrClosed and sends the end of the stream. The descriptor is
  // freed by the destructor. A second close fails with kErrClosed.
  Status close();
  bool isClosed() const { return core_->isClosed(); }

  void setReadDeadline(Deadline deadline);
  void setWriteDeadline(Deadline deadline);
  void setDeadline(Deadline deadline);

  Status setNoDelay(bool on);

  const Address& localAddress() const { return local_; }
  const Address& remoteAddress() const { return remote_; }

  // The socket core under this connection, for a protocol layer that drives the descriptor
  // itself (TLS) and must honour the same deadlines and close. Never close the descriptor.
  SocketCore& core() { return *core_; }

 private:
  friend class TcpListener;
  TcpConn(std::unique_ptr<SocketCore> core, Address local, Address remote);
  Error opError(std::string_view op, const Error& cause) const;

  std::unique_ptr<SocketCore> core_;
  const Address local_;
  const Address remote_;
};

class TcpListener {
 public:
  // Listens on `address` (port 0 picks a free port; see localAddress()). SO_REUSEADDR is set so
  // a restart can listen again at once; "[::]" listens on IPv6 and IPv4 both.
  static Result<std::unique_ptr<TcpListener>> listen(const Address& address, int backlog = 128);

  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // The next connection; waits until one comes, the deadline passes (kErrTimeout) or close()
  // (kErrClosed).
  Result<std::unique_ptr<TcpConn>> accept();
  // Stops listening (new connections are refused) and wakes accept() with kErrClosed.
  Status close();
  void setDeadline(Deadline deadline);

  const Address& localAddress() const { return local_; }

 private:
  TcpListener(std::unique_ptr<SocketCore> core, Address local);

  std::unique_ptr<SocketCore> core_;
  const Address local_;
};

}  // namespace base::net
