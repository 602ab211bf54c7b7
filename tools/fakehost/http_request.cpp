/*
 * Collects bytes from a TCP connection until a request's headers are complete, parses them, and
 * builds the answers for a WebSocket upgrade or a plain reply. readRequest hands the head to
 * parseRequest and returns surplus bytes as leftover, which a PrefixedStream can replay ahead of
 * the socket's own data. parseQuery takes the rawQuery that parseRequest cut from the target. Call
 * isWebSocketRequest before switchingProtocolsAnswer, which hashes the key header without checking
 * that it is there.
 */
#include "fakehost/http_request.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "base/net/deadline.h"
#include "base/text.h"
#include "fakehost/options.h"

namespace fakehost {
namespace {

constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

base::Result<std::string> unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      // Two digits must follow the sign: "%41" has size 3, so 0 + 2 passes and yields 4 * 16 + 1 =
      // 65, "A"; "%4" has size 2 and fails.
      if (i + 2 >= text.size()) return base::fail("fakehost: bad escape in query");
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return base::fail("fakehost: bad escape in query");
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Connection may carry a list, so "keep-alive, Upgrade" is split and trimmed, and its second part
// matches "upgrade".
bool headerHasToken(std::string_view value, std::string_view token) {
  for (const std::string& part : base::split(value, ",")) {
    if (base::equalFoldAscii(base::trimSpace(part), token)) return true;
  }
  return false;
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (base::equalFoldAscii(key, name)) return value;
  }
  return "";
}

base::Result<ReadRequest> readRequest(base::net::TcpConn& conn) {
  // Set once before the loop and not renewed per read, so a slow sender gets no extra time with
  // each chunk.
  conn.setReadDeadline(base::net::deadlineAfter(kRequestTimeout));
  std::string buffer;
  uint8_t chunk[2048];
  for (;;) {
    // The whole buffer is searched after each read, because the four bytes of the blank line may
    // be split between two chunks.
    const size_t end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      ZVN_TRY(HttpRequest request, parseRequest(std::string_view(buffer).substr(0, end)));
      conn.setReadDeadline(base::net::kNoDeadline);
      return ReadRequest{std::move(request), buffer.substr(end + 4)};
    }
    // Tested after the search, so a request whose blank line ends exactly at the limit is still
    // accepted. It also keeps room below above zero.
    if (buffer.size() >= kMaxRequestBytes) return base::fail("fakehost: request too large");
    const size_t room = std::min(sizeof chunk, kMaxRequestBytes - buffer.size());
    ZVN_TRY(size_t n, conn.read(std::span<uint8_t>(chunk, room)));
    buffer.append(reinterpret_cast<const char*>(chunk), n);
  }
}

base::Result<HttpRequest> parseRequest(std::string_view head) {
  const std::vector<std::string> lines = base::split(head, "\r\n");
  if (lines.empty()) return base::fail("fakehost: empty request");
  const std::vector<std::string> parts = base::split(lines[0], " ");
  if (parts.size() != 3 || !base::startsWith(parts[2], "HTTP/1.")) return base::fail("fakehost: bad request line");
  HttpRequest request;
  request.method = parts[0];
  request.target = parts[1];
  const size_t question = request.target.find('?');
  // Without a "?" the position is npos, and substr then takes the whole target as the path.
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) request.rawQuery = request.target.substr(question + 1);
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t colon = lines[i].find(':');
    if (colon == std::string::npos || colon == 0) return base::fail("fakehost: bad header line");
    request.headers.emplace_back(lines[i].substr(0, colon),
                                 std::string(base::trimSpace(std::string_view(lines[i]).substr(colon + 1))));
  }
  return request;
}

base::Result<std::vector<std::pair<std::string, std::string>>> parseQuery(std::string_view rawQuery) {
  std::vector<std::pair<std::string, std::string>> out;
  if (rawQuery.empty()) return out;
  for (const std::string& pair : base::split(rawQuery, "&")) {
    if (pair.empty()) continue;
    const size_t equals = pair.find('=');
    // The split at the first "=" comes before unescaping, so an escaped "%3D" stays part of the
    // key, and "a=b=c" gives "a" the value "b=c".
    ZVN_TRY(std::string key, unescape(std::string_view(pair).substr(0, equals)));
    std::string value;
    if (equals != std::string::npos) {
      ZVN_TRY(std::string unescaped, unescape(std::string_view(pair).substr(equals + 1)));
      value = std::move(unescaped);
    }
    // Keys are compared unescaped: in "a=1&%61=2" the second key is also "a", so the value stays
    // "1".
    const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& entry) { return entry.first == key; });
    if (!seen) out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

bool isWebSocketRequest(const HttpRequest& request) {
  return request.method == "GET" && base::equalFoldAscii(request.header("Upgrade"), "websocket") &&
         headerHasToken(request.header("Connection"), "upgrade") && request.header("Sec-WebSocket-Version") == "13" &&
         !request.header("Sec-WebSocket-Key").empty();
}

std::string websocketAccept(std::string_view key) {
  const std::string joined = std::string(key) + std::string(kWebSocketGuid);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  return base::base64Encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string switchingProtocolsAnswer(const HttpRequest& request) {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
         websocketAccept(request.header("Sec-WebSocket-Key")) + "\r\n\r\n";
}

std::string plainAnswer(int status, std::string_view reason, std::string_view contentType, std::string_view body) {
  return base::format("HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s", status,
                      reason, contentType, body.size(), body);
}

// A read takes from the prefix or from the socket, not both. With 10 prefix bytes and a 4-byte
// buffer the calls return 4, 4 and 2, and the next one reads the connection.
base::Result<size_t> PrefixedStream::read(std::span<uint8_t> buffer) {
  if (used_ < prefix_.size()) {
    const size_t n = std::min(buffer.size(), prefix_.size() - used_);
    std::memcpy(buffer.data(), prefix_.data() + used_, n);
    used_ += n;
    return n;
  }
  return tcp_->read(buffer);
}

}  // namespace fakehost
