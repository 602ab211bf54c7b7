// The HTTP answer to the upgrade request: its parser and the checks that make it a WebSocket
// answer.
//
// The parser reads one HTTP/1.x response head (status line and header lines, folded lines
// joined) within fixed caps, so a peer that talks for ever cannot grow our memory: a line of
// at most kMaxHeaderLine bytes, at most kMaxHeaderLines lines and kMaxHeaderBytes bytes in all.
// A non-101 answer keeps at most kMaxBodyKept bytes of its body (by Content-Length, by chunks,
// or without either what came with the answer) for callers that show the peer's own words,
// such as a refusal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "ws/buffered_reader.h"

namespace ws {

inline constexpr size_t kMaxHeaderLine = 8192;
inline constexpr size_t kMaxHeaderLines = 128;
inline constexpr size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr size_t kMaxBodyKept = 4096;

// The GUID of RFC 6455 that the accept value is made with.
inline constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

struct HttpResponse {
  std::string proto;   // "HTTP/1.1"
  int statusCode = 0;  // 101
  std::string status;  // "101 Switching Protocols"
  // Names in canonical form ("Sec-Websocket-Accept"), in the order received.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // at most kMaxBodyKept bytes; read only for answers other than 101

  // The first value of the header, or "" (the name in any case).
  std::string header(std::string_view name) const;
  // Every value of the header, in order.
  std::vector<std::string> values(std::string_view name) const;
};

// "sec-websocket-key" -> "Sec-Websocket-Key"; a name with a byte outside the token set is
// returned as it is.
std::string canonicalHeaderName(std::string_view name);

// Reads the response head. Errors: "malformed HTTP response %q", "malformed HTTP version %q",
// "malformed HTTP status code %q", "malformed MIME header line: %q", "HTTP response headers
// over %d bytes", "line too long", or the connection's error.
base::Result<HttpResponse> readResponseHead(BufferedReader& reader);
// Reads what the caller may show of a non-101 answer's body into response.body (at most
// kMaxBodyKept bytes). Read errors end it quietly: the body is only ever a courtesy.
void readBodyPrefix(BufferedReader& reader, HttpResponse& response);

// base64(SHA-1(key + kAcceptGuid)).
std::string acceptValue(std::string_view key);

// The checks of a WebSocket answer, with their exact texts: "ws: server answered %s",
// "ws: 101 without the upgrade headers — not a WebSocket server", "ws: Sec-WebSocket-Accept
// does not match the key we sent".
base::Status checkUpgrade(const HttpResponse& response, std::string_view key);

}  // namespace ws
