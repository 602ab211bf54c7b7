// vtransport: the session's message pipe. It looks the same whether the session runs over a
// WebSocket (direct, or through the relay) or over the reliable message stream on a punched UDP
// path. One message in is one message out, so the session link's framing (channel byte and
// sealed payload) needs no length prefix of its own. The dial code makes the adapters; the
// session link owns them (the key exchange borrows them before the link starts). Nothing here
// reconnects, seals or interprets messages.
//
// Adapters:
//   - WS (ws_transport.h) over a ws::Conn: binary messages; the relay's "host-offline" notice
//     ends a read with kHostOffline; other text notices are dropped. It is a Prober (pings).
//   - RUDP (rudp_transport.h) over an rudp::Conn, the reliable stream of a punched path:
//     WriteMsg queues one message ("rudp: connection closed" once the stream has ended),
//     ReadMsg takes the next whole message and honours the read deadline ("rudp: read deadline
//     exceeded"), SetReadDeadline stores the time atomically for the reads that start after it
//     and never fails, Close is idempotent and never fails, and Flush polls the stream's
//     buffered byte count every 10 ms until it is 0, the stream has ended or the limit passed.
//
// Threads: one task reads (ReadMsg, ReadMsgInPlace); writers are serialised by the session
// link's write lock; SetReadDeadline and Close may come from any task while a read waits.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/net/deadline.h"
#include "base/result.h"

namespace vtransport {

// The relay reported that the host has gone. Callers compare against this one value (is()).
extern const base::Error kHostOffline;  // "host went offline"

using Bytes = std::vector<uint8_t>;

class Transport {
 public:
  virtual ~Transport() = default;

  virtual base::Status Close() = 0;
  // The next whole message.
  virtual base::Result<Bytes> ReadMsg() = 0;
  // No deadline (base::net::kNoDeadline) means reads may wait for ever.
  virtual base::Status SetReadDeadline(base::net::Deadline deadline) = 0;
  virtual base::Status WriteMsg(std::span<const uint8_t> message) = 0;

  // The next whole message, lent: its bytes stay valid until the next read, and the reader may
  // change them (the session link opens sealed payloads where they lie). This default keeps
  // ReadMsg's message; a transport that reads into a buffer of its own lends that instead.
  virtual base::Result<std::span<uint8_t>> ReadMsgInPlace();
  // WriteMsg of a message the caller gives up: the transport may change its bytes (a WebSocket
  // client masks them where they lie instead of copying them). This default is WriteMsg.
  virtual base::Status WriteMsgInPlace(std::span<uint8_t> message) { return WriteMsg(message); }
  // WriteMsgInPlace of each message in order, as one write where the transport can (a WebSocket
  // gathers the frames into one system call). The first failure ends the batch.
  virtual base::Status WriteMsgsInPlace(std::span<const std::span<uint8_t>> messages);

 private:
  Bytes lent_;  // the default ReadMsgInPlace's message; the reading task's alone
};

// Offered by transports that can wait until the messages written so far have left.
class Flusher {
 public:
  virtual ~Flusher() = default;
  // Waits at most `limit`; never fails (a link that closes meanwhile simply ends the wait).
  virtual void Flush(base::Duration limit) = 0;
};

// Flush(limit) when the transport is a Flusher; otherwise returns at once.
void flushIfPossible(Transport& transport, base::Duration limit);

// Offered by transports that can ask a silent peer for an answer (WS: a ping, which the peer
// answers with a pong) and tell what they hear besides the messages ReadMsg returns, so that the
// session link can tell a quiet peer from a gone one.
class Prober {
 public:
  virtual ~Prober() = default;
  // Sends one probe; waits at most `limit` for its turn to write. Any task.
  virtual base::Status Probe(base::Duration limit) = 0;
  // `heard` is called on the reading task for every frame that ReadMsg does not hand over (an
  // answer to a probe, the peer's own probe, a dropped notice). Set before reads start.
  virtual void SetHeard(std::function<void()> heard) = 0;
};

}  // namespace vtransport
