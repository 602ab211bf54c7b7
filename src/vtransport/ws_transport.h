// WS: the session transport over a WebSocket (a direct link to a host, or a relayed one).
//
// Messages travel as binary WebSocket messages. On a relayed link the relay may slip in text
// notices; only a JSON object whose "type" member (the name in any case) is exactly
// "host-offline" ends a read, with kHostOffline; every other text message is dropped, so it
// never reaches the session's channel decoder.
//
// Threads: as Transport. The WebSocket's own write turn keeps frames whole even when the
// reader's pongs interleave with the link's writes.
#pragma once

#include <chrono>
#include <memory>

#include "vtransport/transport.h"
#include "ws/conn.h"

namespace vtransport {

// Each message write must finish within this time; a stalled peer then fails the write
// instead of holding the link's write lock for ever.
inline constexpr base::Duration kWsWriteLimit = std::chrono::seconds(30);

class WS final : public Transport, public Flusher, public Prober {
 public:
  explicit WS(std::shared_ptr<ws::Conn> conn) : ws_(std::move(conn)) {}

  // The WebSocket close: a close frame with 1000, then the connection is closed.
  base::Status Close() override;
  base::Result<Bytes> ReadMsg() override;
  // Lends the WebSocket's own read buffer.
  base::Result<std::span<uint8_t>> ReadMsgInPlace() override;
  base::Status SetReadDeadline(base::net::Deadline deadline) override;
  // Sets the write deadline to now plus kWsWriteLimit, then writes one binary message.
  base::Status WriteMsg(std::span<const uint8_t> message) override;
  // The same, masked where it lies (see ws::Conn::WriteMessageInPlace).
  base::Status WriteMsgInPlace(std::span<uint8_t> message) override;
  // The messages as frames gathered into as few writes as the socket takes, under one deadline.
  base::Status WriteMsgsInPlace(std::span<const std::span<uint8_t>> messages) override;
  // Nothing is queued above the socket: returns at once.
  void Flush(base::Duration limit) override {}
  // A ping with an empty payload.
  base::Status Probe(base::Duration limit) override;
  // Hears pings (still answered with a pong), pongs and the text notices the reads drop.
  void SetHeard(std::function<void()> heard) override;

  ws::Conn& conn() { return *ws_; }

 private:
  std::shared_ptr<ws::Conn> ws_;
  std::function<void()> heard_;  // set before reads start; called on the reading task
};

// Whether a relay text message is the "host-offline" notice.
bool isHostOfflineNotice(std::string_view text);

}  // namespace vtransport
