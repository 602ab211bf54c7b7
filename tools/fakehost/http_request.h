// The fake host's HTTP side, written apart from the viewer's WebSocket client: reading one
// request, the query of "/stream", the WebSocket accept value, and the plain answers. Requests
// are capped at kMaxRequestBytes; anything malformed is an error, never a crash.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/net/tcp.h"
#include "base/result.h"
#include "ws/net_conn.h"

namespace fakehost {

struct HttpRequest {
  std::string method;
  std::string target;    // as sent: "/stream?device=v&e2e=1&role=control"
  std::string path;      // "/stream"
  std::string rawQuery;  // "device=v&e2e=1&role=control"
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name (any case), trimmed; "" when absent.
  std::string header(std::string_view name) const;
};

struct ReadRequest {
  HttpRequest request;
  std::string leftover;  // bytes that came after the request's blank line
};

// Reads up to the blank line that ends the headers (at most kMaxRequestBytes).
base::Result<ReadRequest> readRequest(base::net::TcpConn& conn);
base::Result<HttpRequest> parseRequest(std::string_view head);

// The query's keys in order of first appearance with their first value, unescaped ("+" is a
// blank, "%XX" a byte). A malformed escape is an error.
base::Result<std::vector<std::pair<std::string, std::string>>> parseQuery(std::string_view rawQuery);

// Whether the request asks for a WebSocket (GET, Upgrade websocket, Connection upgrade,
// version 13, a key).
bool isWebSocketRequest(const HttpRequest& request);
// base64(SHA-1(key + the protocol's GUID)).
std::string websocketAccept(std::string_view key);
// "HTTP/1.1 101 Switching Protocols" with the accept value.
std::string switchingProtocolsAnswer(const HttpRequest& request);
// A complete answer that closes the connection.
std::string plainAnswer(int status, std::string_view reason, std::string_view contentType, std::string_view body);

// A NetConn that first serves bytes already read past the request, then the connection.
class PrefixedStream final : public ws::NetConn {
 public:
  PrefixedStream(std::shared_ptr<base::net::TcpConn> tcp, std::string prefix)
      : tcp_(std::move(tcp)), prefix_(std::move(prefix)) {}

  base::Result<size_t> read(std::span<uint8_t> buffer) override;
  base::Status writeAll(std::span<const uint8_t> bytes) override { return tcp_->writeAll(bytes); }
  base::Status writeGathered(std::span<const base::net::ConstBytes> pieces) override { return tcp_->writeAll(pieces); }
  base::Status close() override { return tcp_->close(); }
  void setReadDeadline(base::net::Deadline deadline) override { tcp_->setReadDeadline(deadline); }
  void setWriteDeadline(base::net::Deadline deadline) override { tcp_->setWriteDeadline(deadline); }
  base::net::Address localAddress() const override { return tcp_->localAddress(); }
  base::net::Address remoteAddress() const override { return tcp_->remoteAddress(); }

 private:
  std::shared_ptr<base::net::TcpConn> tcp_;
  std::string prefix_;  // the reading task's alone
  size_t used_ = 0;
};

}  // namespace fakehost
