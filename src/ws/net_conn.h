// NetConn: the byte stream a WebSocket runs over (plain TCP or TLS), with the deadlines and
// the close-from-anywhere of base::net::TcpConn.
//
// Threads: as TcpConn. One read and one write may run side by side; any thread may move a
// deadline (waking a waiting operation) or close the stream (waking every operation with
// base::net::kErrClosed). The end of the stream is base::kEOF.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/net/address.h"
#include "base/net/deadline.h"
#include "base/net/io_slices.h"
#include "base/net/tcp.h"
#include "base/result.h"

namespace ws {

class NetConn {
 public:
  virtual ~NetConn() = default;

  // At least one byte, waiting when none is there.
  virtual base::Result<size_t> read(std::span<uint8_t> buffer) = 0;
  // Every byte, or an error.
  virtual base::Status writeAll(std::span<const uint8_t> bytes) = 0;
  // The pieces back to back, every byte, as one write where the stream can (a frame's header
  // and payload in one system call), or an error. At most base::net::IoSlices::kMaxPieces.
  virtual base::Status writeGathered(std::span<const base::net::ConstBytes> pieces) = 0;
  virtual base::Status close() = 0;
  virtual void setReadDeadline(base::net::Deadline deadline) = 0;
  virtual void setWriteDeadline(base::net::Deadline deadline) = 0;
  virtual base::net::Address localAddress() const = 0;
  virtual base::net::Address remoteAddress() const = 0;
};

// A plain TCP connection as a NetConn.
class TcpStream final : public NetConn {
 public:
  explicit TcpStream(std::unique_ptr<base::net::TcpConn> tcp) : tcp_(std::move(tcp)) {}

  base::Result<size_t> read(std::span<uint8_t> buffer) override { return tcp_->read(buffer); }
  base::Status writeAll(std::span<const uint8_t> bytes) override { return tcp_->writeAll(bytes); }
  base::Status writeGathered(std::span<const base::net::ConstBytes> pieces) override { return tcp_->writeAll(pieces); }
  base::Status close() override { return tcp_->close(); }
  void setReadDeadline(base::net::Deadline deadline) override { tcp_->setReadDeadline(deadline); }
  void setWriteDeadline(base::net::Deadline deadline) override { tcp_->setWriteDeadline(deadline); }
  base::net::Address localAddress() const override { return tcp_->localAddress(); }
  base::net::Address remoteAddress() const override { return tcp_->remoteAddress(); }

  base::net::TcpConn& tcp() { return *tcp_; }

 private:
  std::unique_ptr<base::net::TcpConn> tcp_;
};

}  // namespace ws
