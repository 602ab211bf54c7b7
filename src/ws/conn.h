// ws: the system's own WebSocket (RFC 6455, no extensions, no subprotocols). It opens a
// WebSocket over TCP or TLS (dialer.h), frames and unframes messages, answers pings and closes
// with a status code. It carries every relay conversation and every direct or relayed session
// link. The frame code also works in the server role (no masking of its own frames, masked
// frames required), which only test peers use. It does not reconnect, queue or interpret
// messages: that is the callers' work.
//
//   ws::Dialer dialer;
//   dialer.HandshakeTimeout = 10s;
//   ZVN_TRY(auto conn, dialer.Dial("wss://relay.example/relay"));
//   conn->SetReadLimit(1 << 20);
//   conn->WriteMessage(ws::kText, R"({"type":"lookup"})");
//   ZVN_TRY(auto message, conn->ReadMessage());   // pings are answered on the way
//   conn->Close();
//
// Threads: one task reads (ReadMessage is not locked; the ping and pong handlers run on it);
// any number of tasks write, each frame whole under the write turn `wmu_`, including the pongs
// and close frames the reading task writes. closeMu_ guards closeSent_ only; deadlineMutex_
// guards the standing write deadline and is held only to set the connection's deadline;
// stateMutex_ guards the handlers and the peer's close. No lock is held across a callback, and
// none of these is ever taken while another is held, except deadlineMutex_ inside the turn.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/net/deadline.h"
#include "base/random.h"
#include "base/result.h"
#include "ws/buffered_reader.h"
#include "ws/errors.h"
#include "ws/frame.h"
#include "ws/net_conn.h"
#include "ws/write_turn.h"

namespace ws {

// A masked frame is written in chunks of at most this many bytes, each masked in one buffer.
inline constexpr size_t kMaskChunk = 32 * 1024;
// An unmasked frame with at most this much payload goes out in one write with its header.
inline constexpr size_t kSmallFrame = 4096;
// Time limits of the control frames the connection writes by itself.
inline constexpr base::Duration kPongWriteLimit = std::chrono::seconds(5);
inline constexpr base::Duration kCloseWriteLimit = std::chrono::seconds(1);
// A payload is allocated up front up to this size; beyond it the buffer grows as the bytes
// arrive, so a peer's announced length alone never sizes an allocation.
inline constexpr size_t kUpfrontPayload = 1 << 20;

struct Message {
  int opcode = 0;  // kText or kBinary
  std::vector<uint8_t> payload;

  std::string_view text() const { return {reinterpret_cast<const char*>(payload.data()), payload.size()}; }
};

// Called on the reading task with a ping's (or pong's) payload; an error ends ReadMessage.
using ControlHandler = std::function<base::Status(std::span<const uint8_t> payload)>;

struct ConnOptions {
  base::Clock* clock = nullptr;  // time limits of control frames; systemClock() when null
  base::RandomSource random;     // masking keys; base::randomBytes when empty
};

class Conn {
 public:
  // A WebSocket over `conn`, whose handshake is done; `reader` is the buffered reader that read
  // the handshake (it must read from `conn`), so bytes that came after it are kept.
  Conn(std::unique_ptr<NetConn> conn, Role role, std::unique_ptr<BufferedReader> reader, ConnOptions options = {});
  Conn(std::unique_ptr<NetConn> conn, Role role, ConnOptions options = {});
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // The next whole data message (kText or kBinary). Pings are answered and pongs handed to
  // their handler on the way, also between the fragments of a message. The peer's close frame
  // is echoed with 1000 and reported as closeError() (see PeerClose()). Protocol violations
  // end the read with their own text; the connection stays open for the caller to close.
  base::Result<Message> ReadMessage();

  // One unfragmented frame with FIN set.
  base::Status WriteMessage(int opcode, std::span<const uint8_t> payload);
  base::Status WriteMessage(int opcode, std::string_view payload);
  // One control frame of at most 125 bytes ("ws: control frame over 125 bytes" otherwise,
  // without writing). A limit above 0 bounds both the wait for the write turn and the write.
  base::Status WriteControl(int opcode, std::span<const uint8_t> payload, base::Duration limit);

  // Sends the close frame (1000) once, whoever calls, then closes the connection.
  base::Status Close();

  // The largest accepted message in bytes; 0 or less means no limit.
  void SetReadLimit(int64_t bytes) { readLimit_.store(bytes, std::memory_order_relaxed); }
  int64_t ReadLimit() const { return readLimit_.load(std::memory_order_relaxed); }
  void SetReadDeadline(base::net::Deadline deadline) { conn_->setReadDeadline(deadline); }
  void SetWriteDeadline(base::net::Deadline deadline);
  // An empty handler leaves the current one.
  void SetPingHandler(ControlHandler handler);
  void SetPongHandler(ControlHandler handler);

  // The peer's close frame once ReadMessage has seen one.
  std::optional<CloseError> PeerClose() const;

  base::net::Address LocalAddr() const { return conn_->localAddress(); }
  base::net::Address RemoteAddr() const { return conn_->remoteAddress(); }
  NetConn& UnderlyingConn() { return *conn_; }
  Role role() const { return role_; }
  base::Clock& clock() const { return *clock_; }

 private:
  // Reads `length` payload bytes, appended to `out`, and unmasks them.
  base::Status readPayload(const FrameHeader& frame, std::vector<uint8_t>& out);
  // Writes one frame; the caller holds the write turn.
  base::Status writeFrame(int opcode, std::span<const uint8_t> payload);
  base::Status handleControl(const FrameHeader& frame, std::vector<uint8_t> payload);

  std::unique_ptr<NetConn> conn_;
  std::unique_ptr<BufferedReader> br_;
  const Role role_;
  base::Clock* const clock_;
  base::RandomSource random_;

  WriteTurn wmu_;
  std::mutex deadlineMutex_;
  base::net::Deadline writeDeadline_;  // guarded by deadlineMutex_: the one SetWriteDeadline set

  std::atomic<int64_t> readLimit_{0};
  int fragOpcode_ = 0;                // reading task only
  std::vector<uint8_t> fragBuf_;      // reading task only

  mutable std::mutex stateMutex_;
  ControlHandler pingHandler_;        // guarded by stateMutex_
  ControlHandler pongHandler_;        // guarded by stateMutex_
  std::optional<CloseError> peerClose_;  // guarded by stateMutex_

  std::mutex closeMu_;
  bool closeSent_ = false;  // guarded by closeMu_
};

}  // namespace ws
