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
// Threads: one task reads (ReadMessage is not locked; the ping and pong handlers run on it; the
// read buffer is its alone); any number of tasks write, each frame whole under the write turn
// `wmu_`, including the pongs and close frames the reading task writes. The turn also guards
// the masking buffer and the pool of masking keys; control frames go ahead of the data frames
// waiting for it, and once Close began no data frame is written. closeMu_ guards closeSent_ only;
// deadlineMutex_ guards the standing write deadline and is held only to set the connection's
// deadline; stateMutex_ guards the handlers and the peer's close. No lock is held across a
// callback, and none of these is ever taken while another is held, except deadlineMutex_ inside
// the turn.
//
// Costs: a frame is one write of header and payload (gathered, or masked into one buffer), and
// a client draws its masking keys from the random source kMaskKeysPerDraw at a time. Messages
// are read into one buffer the connection keeps (ReadMessageInPlace lends it out), so neither
// direction allocates per message once the buffers have grown to the traffic.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_buffer.h"
#include "base/clock.h"
#include "base/net/deadline.h"
#include "base/net/io_slices.h"
#include "base/random.h"
#include "base/result.h"
#include "ws/buffered_reader.h"
#include "ws/errors.h"
#include "ws/frame.h"
#include "ws/net_conn.h"
#include "ws/write_turn.h"

namespace ws {

// Masking keys taken from one draw of the random source: each key is still four fresh
// cryptographic random bytes (RFC 6455 asks that the peer cannot predict them), but the
// source's own cost (a lock, a pid check) comes once per this many frames.
inline constexpr size_t kMaskKeysPerDraw = 64;
// The masking and read buffers keep their memory between messages up to this size; a larger
// message's block is given back once the next frame or message is handled.
inline constexpr size_t kKeepBufferBytes = 4 << 20;
// Time limits of the control frames the connection writes by itself.
inline constexpr base::Duration kPongWriteLimit = std::chrono::seconds(5);
inline constexpr base::Duration kCloseWriteLimit = std::chrono::seconds(1);
// WriteMessagesInPlace copies payloads up to this size, masked, beside their headers, so that a
// batch of small messages is one piece of one write; larger ones are masked where they lie.
inline constexpr size_t kStagedPayloadBytes = 4096;
// A batch's copied bytes are written out once they pass this.
inline constexpr size_t kStagedBatchBytes = 256 << 10;
// A payload is allocated up front up to this size; beyond it the buffer grows as the bytes
// arrive, so a peer's announced length alone never sizes an allocation.
inline constexpr size_t kUpfrontPayload = 1 << 20;

struct Message {
  int opcode = 0;  // kText or kBinary
  std::vector<uint8_t> payload;

  std::string_view text() const { return {reinterpret_cast<const char*>(payload.data()), payload.size()}; }
};

// A data message lent from the connection's read buffer: valid until the next read, and the
// reader may change its bytes (open them in place).
struct MessageView {
  int opcode = 0;  // kText or kBinary
  std::span<uint8_t> payload;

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
  // The same, in the connection's read buffer instead of a copy of its own (reading task only).
  base::Result<MessageView> ReadMessageInPlace();

  // One unfragmented frame with FIN set.
  base::Status WriteMessage(int opcode, std::span<const uint8_t> payload);
  base::Status WriteMessage(int opcode, std::string_view payload);
  // The same with a payload the caller gives up: a client masks it where it lies instead of
  // copying it, so afterwards it holds the masked bytes.
  base::Status WriteMessageInPlace(int opcode, std::span<uint8_t> payload);
  // One frame per payload, as WriteMessageInPlace, written back to back in as few writes as the
  // stream takes, the write turn held once for them all.
  base::Status WriteMessagesInPlace(int opcode, std::span<const std::span<uint8_t>> payloads);
  // One control frame of at most 125 bytes ("ws: control frame over 125 bytes" otherwise,
  // without writing). A limit above 0 bounds both the wait for the write turn and the write.
  base::Status WriteControl(int opcode, std::span<const uint8_t> payload, base::Duration limit);

  // Sends the close frame (1000) once, whoever calls, then closes the connection. The frame goes
  // ahead of the data frames waiting to be written; those and every later one fail with
  // kErrCloseSent, so the close frame is the last this side sends.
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
  // Reads the frame's payload bytes, appended to `out`, and unmasks them.
  base::Status readPayload(const FrameHeader& frame, base::ByteBuffer& out);
  // Writes one frame; the caller holds the write turn. A client masks a payload given as
  // `scratch` where it lies, and a `constant` one into maskBuffer_.
  base::Status writeFrame(int opcode, std::span<const uint8_t> constant, std::span<uint8_t> scratch = {});
  // The next masking key from the pool, drawing a new block when it is used up; the caller
  // holds the write turn.
  base::Result<std::array<uint8_t, 4>> nextMaskKey();
  base::Status handleControl(const FrameHeader& frame, std::span<const uint8_t> payload);
  bool closeStarted();

  std::unique_ptr<NetConn> conn_;
  std::unique_ptr<BufferedReader> br_;
  const Role role_;
  base::Clock* const clock_;
  base::RandomSource random_;

  WriteTurn wmu_;
  base::ByteBuffer maskBuffer_;  // under the turn: header and masked copy of a constant payload
  std::string maskKeys_;         // under the turn: the current draw of masking keys
  size_t maskKeysUsed_ = 0;      // under the turn: bytes of maskKeys_ handed out
  std::mutex deadlineMutex_;
  base::net::Deadline writeDeadline_;  // guarded by deadlineMutex_: the one SetWriteDeadline set

  std::atomic<int64_t> readLimit_{0};
  int fragOpcode_ = 0;                // reading task only
  base::ByteBuffer readBuffer_;       // reading task only: the message being read, or the last one

  mutable std::mutex stateMutex_;
  ControlHandler pingHandler_;        // guarded by stateMutex_
  ControlHandler pongHandler_;        // guarded by stateMutex_
  std::optional<CloseError> peerClose_;  // guarded by stateMutex_

  std::mutex closeMu_;
  bool closeSent_ = false;  // guarded by closeMu_
};

}  // namespace ws
