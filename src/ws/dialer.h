// Dialer: opens a WebSocket to a "ws", "wss", "http" or "https" URL.
//
// Every step after the TCP connect (TLS, the upgrade request, the answer) runs within the
// handshake time limit, and every failure closes the half-made connection. The caller sets
// what a link needs afterwards (its read limit, deadlines):
//
//   ws::Dialer dialer;
//   dialer.HandshakeTimeout = limit;
//   std::optional<ws::HttpResponse> answer;
//   auto conn = dialer.Dial("ws://[fd00::5]:9150/stream?device=viewer-1&e2e=1&role=view", {}, &answer);
//   if (!conn && answer && answer->statusCode == 403) ... answer->body (the host's own words)
//   (*conn)->SetReadLimit(64 << 20);
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/net/tcp.h"
#include "base/random.h"
#include "base/result.h"
#include "ws/conn.h"
#include "ws/http_response.h"
#include "ws/tls_conn.h"
#include "ws/url.h"

namespace ws {

// Connects to "host:port" over `network` ("tcp").
using DialFunction = std::function<base::Result<std::unique_ptr<base::net::TcpConn>>(std::string_view network,
                                                                                    std::string_view address)>;

// Extra request header lines, one per entry, in order.
using RequestHeaders = std::vector<std::pair<std::string, std::string>>;

// The port added to a URL that names none.
inline constexpr std::string_view kDefaultPlainPort = "80";
inline constexpr std::string_view kDefaultTlsPort = "443";

struct Dialer {
  // Covers the TCP connect, TLS and the upgrade; 0 means none.
  base::Duration HandshakeTimeout{0};
  // Replaces the TCP connect (it gets no time limit of ours; its own applies).
  DialFunction NetDial;
  // TLS settings; without them (or with an empty server name) the URL's host name is checked.
  std::optional<TlsSettings> TLSClientConfig;
  // Tests only: the clock of the handshake limit and the random source of key and masks.
  base::Clock* clock = nullptr;
  base::RandomSource random;

  // The open WebSocket in the client role. When `response` is given it receives the HTTP
  // answer whenever one was read (also with the upgrade errors and a non-101 answer, whose body
  // prefix it carries). Errors: "ws: bad url %q: %w", "ws: unsupported scheme %q", "ws: invalid
  // request header %q", the connection's errors, the answer's (http_response.h).
  base::Result<std::unique_ptr<Conn>> Dial(std::string_view url, const RequestHeaders& headers = {},
                                           std::optional<HttpResponse>* response = nullptr) const;
};

// The "host:port" a URL is dialled at: its own port, or 80 (plain) or 443 (TLS); an IPv6
// host in brackets.
std::string dialAddress(const Url& url, bool tls);

// The upgrade request, every line ending in CR LF.
std::string upgradeRequest(const Url& url, std::string_view key, const RequestHeaders& headers);

}  // namespace ws
