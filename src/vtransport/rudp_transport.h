// RUDP: the session transport over the reliable UDP stream (rudp::Conn), for punched paths.
//
// WriteMsg queues one message (kErrConnectionClosed once the stream has ended); ReadMsg takes
// the next whole message and honours the read deadline; SetReadDeadline stores the time for the
// reads that start after it and never fails; Close is idempotent and never fails; Flush polls
// Buffered every 10 ms until nothing is left unacknowledged, the stream has ended or the limit
// has passed. The adapter has no state of its own beyond the connection it wraps.
//
// Threads: as Transport. The stream's own locks make every call safe from any task.
#pragma once

#include <chrono>
#include <memory>

#include "rudp/conn.h"
#include "vtransport/transport.h"

namespace vtransport {

// Flush looks at the stream this often.
inline constexpr base::Duration kRudpFlushStep = std::chrono::milliseconds(10);

class RUDP final : public Transport, public Flusher {
 public:
  explicit RUDP(std::shared_ptr<rudp::Conn> conn) : conn_(std::move(conn)) {}

  base::Status Close() override { return conn_->Close(); }
  base::Result<Bytes> ReadMsg() override { return conn_->ReadMessage(); }
  // A real-time deadline, carried over to the stream's clock.
  base::Status SetReadDeadline(base::net::Deadline deadline) override;
  base::Status WriteMsg(std::span<const uint8_t> message) override { return conn_->SendMessage(message); }
  void Flush(base::Duration limit) override;

  rudp::Conn& conn() { return *conn_; }

 private:
  std::shared_ptr<rudp::Conn> conn_;
};

}  // namespace vtransport
