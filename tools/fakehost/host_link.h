// HostLink: the message pipe a fake host's session runs over. A session that came to "/stream"
// or through the relay runs over a WebSocket (server role); one that came over a punched UDP
// path runs over the reliable stream of a punched session. One message in is one message out.
//
// Threads: one task reads (read); writes come from any task, ordered by the session's send lock;
// setReadDeadline, cut and closeClean may come from any task while a read waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "base/net/deadline.h"
#include "base/result.h"
#include "rudp/conn.h"
#include "ws/conn.h"

namespace fakehost {

class HostLink {
 public:
  virtual ~HostLink() = default;
  // The next binary message, lent until the next read (the reader may change its bytes).
  virtual base::Result<std::span<uint8_t>> read() = 0;
  virtual base::Status write(std::span<const uint8_t> message) = 0;
  virtual void setReadDeadline(base::net::Deadline deadline) = 0;
  // Called for every ping of the viewer with its payload (a WebSocket has them; others never
  // call it). Set before reads start.
  virtual void onPing(std::function<void(std::span<const uint8_t>)> handler) = 0;
  // Answers a ping (where pings exist).
  virtual void pong(std::span<const uint8_t> payload) = 0;
  // The silent end: no goodbye of the pipe's own.
  virtual void cut() = 0;
  // The clean end (a WebSocket close frame).
  virtual void closeClean() = 0;
};

std::shared_ptr<HostLink> wsHostLink(std::shared_ptr<ws::Conn> conn);
std::shared_ptr<HostLink> rudpHostLink(std::shared_ptr<rudp::Conn> conn);

}  // namespace fakehost
