// The errors of the WebSocket client that callers tell apart.
//
// A peer's close frame and a message over the read limit carry numbers; their texts are the
// ones the logs and the user know ("ws: closed 1000 bye", "ws: message of 70000 bytes exceeds
// the 65536-byte read limit"). Callers recognise them by the sentinels below, never by text,
// and take the numbers from the matching accessor of Conn (Conn::PeerClose) or from the error
// function that made them.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace ws {

// Opcodes of RFC 6455.
enum Opcode : int {
  kContinuation = 0,
  kText = 1,
  kBinary = 2,
  kClose = 8,
  kPing = 9,
  kPong = 10,
};

// Close status codes this client uses: normal, message too big, and "no code given" (only
// ever reported, never sent).
inline constexpr int kCloseNormal = 1000;
inline constexpr int kCloseMessageTooBig = 1009;
inline constexpr int kCloseNoStatus = 1005;

// The peer's close frame: Code and Text. Its error text is "ws: closed %d %s".
struct CloseError {
  int Code = 0;
  std::string Text;

  bool operator==(const CloseError&) const = default;
};

// Wrapped by every error that reports the peer's close frame.
extern const base::Error kErrPeerClosed;  // "ws: peer closed the connection"
// Wrapped by every error that reports a message over the read limit.
extern const base::Error kErrReadLimit;   // "ws: read limit exceeded"
// A data write after Close began: the close frame ends what this side sends.
extern const base::Error kErrCloseSent;   // "ws: the connection is closing"

// "ws: closed %d %s", wrapping kErrPeerClosed.
base::Error closeError(const CloseError& close);
// "ws: message of %d bytes exceeds the %d-byte read limit", wrapping kErrReadLimit.
base::Error limitError(int64_t got, int64_t limit);

}  // namespace ws
