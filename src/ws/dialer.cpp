/*
 * Turns a URL into an open client connection. Dial checks the URL and the extra headers before the
 * first network step, connects TCP, wraps it in TLS or a plain stream, sends the request and
 * checks the answer against the same key. The stream and the reader that read the answer then pass
 * together into the new Conn.
 */
#include "ws/dialer.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/format.h"
#include "base/net/address.h"
#include "base/net/deadline.h"
#include "base/text.h"
#include "ws/url.h"

namespace ws {

namespace {

// Header lines the handshake writes itself; extra headers of these names are left out.
constexpr std::array<std::string_view, 5> kOwnHeaders = {"Host", "Upgrade", "Connection", "Sec-Websocket-Key",
                                                         "Sec-Websocket-Version"};

// An empty name, or one with a space, colon or line break, fails: "X-Trace" passes, "X Trace" does
// not. The cast is needed because isalnum is undefined for negative char values.
bool isTokenName(std::string_view name) {
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || kSpecials.find(c) != std::string_view::npos;
  });
}

// No line breaks or NULs: a header value can never start a line of its own.
bool isSafeValue(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

}  // namespace

std::string dialAddress(const Url& url, bool tls) {
  // Built from the host name, not the host as written, so an IPv6 zone reaches the dialler
  // unescaped ("[fe80::1%eth0]:9150").
  if (!url.port.empty()) return base::net::joinHostPort(url.hostname, url.port);
  return base::net::joinHostPort(url.hostname, tls ? kDefaultTlsPort : kDefaultPlainPort);
}

std::string upgradeRequest(const Url& url, std::string_view key, const RequestHeaders& headers) {
  std::string request = "GET " + url.requestUri() + " HTTP/1.1\r\n";
  request += "Host: " + url.host + "\r\n";
  request += "Upgrade: websocket\r\n";
  request += "Connection: Upgrade\r\n";
  request += "Sec-WebSocket-Key: " + std::string(key) + "\r\n";
  request += "Sec-WebSocket-Version: 13\r\n";
  for (const auto& [name, value] : headers) {
    // kOwnHeaders has to be spelled the way canonicalHeaderName returns names, or a caller's
    // duplicate gets through. A kept header is sent in the caller's own spelling.
    const std::string canonical = canonicalHeaderName(name);
    if (std::find(kOwnHeaders.begin(), kOwnHeaders.end(), canonical) != kOwnHeaders.end()) continue;
    request += name + ": " + value + "\r\n";
  }
  request += "\r\n";
  return request;
}

base::Result<std::unique_ptr<Conn>> Dialer::Dial(std::string_view urlText, const RequestHeaders& headers,
                                                 std::optional<HttpResponse>* response) const {
  // Cleared first, so a failure before any answer leaves none from an earlier dial behind.
  if (response != nullptr) response->reset();
  auto parsed = parseUrl(urlText);
  if (!parsed) return base::fail(base::errorf("ws: bad url %q: %w", urlText, parsed.error()));
  const Url& url = *parsed;
  bool tls = false;
  if (url.scheme == "wss" || url.scheme == "https") {
    tls = true;
  } else if (url.scheme != "ws" && url.scheme != "http") {
    return base::fail(base::errorf("ws: unsupported scheme %q", url.scheme));
  }
  if (url.hostname.empty()) return base::fail(base::errorf("ws: bad url %q: %w", urlText, base::Error("missing host")));
  for (const auto& [name, value] : headers) {
    if (!isTokenName(name) || !isSafeValue(value)) return base::fail(base::errorf("ws: invalid request header %q", name));
  }

  base::Clock& clock = this->clock != nullptr ? *this->clock : base::systemClock();
  const std::string address = dialAddress(url, tls);
  base::net::Deadline deadline;
  // Fixed before the connect, so connect time counts: with a limit of 10 s and a connect of 4 s, 6
  // s remain for TLS and the upgrade.
  if (HandshakeTimeout > base::Duration::zero()) deadline = base::net::deadlineAfter(HandshakeTimeout, clock);

  auto tcp = NetDial ? NetDial("tcp", address) : base::net::TcpConn::dial(address, HandshakeTimeout);
  if (!tcp) return base::fail(tcp.error());
  if (!*tcp) return base::fail(base::errorf("ws: dial %s gave no connection", address));
  (*tcp)->setDeadline(deadline);

  std::unique_ptr<NetConn> conn;
  if (tls) {
    TlsSettings settings = TLSClientConfig.value_or(TlsSettings{});
    if (settings.serverName.empty()) settings.serverName = url.hostname;
    auto secured = TlsConn::client(std::move(*tcp), settings);  // closes the TCP connection on failure
    if (!secured) return base::fail(secured.error());
    conn = std::move(*secured);
  } else {
    conn = std::make_unique<TcpStream>(std::move(*tcp));
  }
  // Each failing step below closes the stream through this; the result of close is dropped in
  // favour of the error that stopped the handshake.
  const auto failClosed = [&](const base::Error& error) {
    (void)conn->close();
    return base::fail(error);
  };

  const base::RandomSource& source = random ? random : base::RandomSource(base::randomBytes);
  auto keyBytes = source(16);
  if (!keyBytes) return failClosed(keyBytes.error());
  const std::string key = base::base64Encode(*keyBytes);
  const std::string request = upgradeRequest(url, key, headers);
  if (auto sent = conn->writeAll(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(request.data()), request.size()));
      !sent) {
    return failClosed(sent.error());
  }

  // The server's first frame may arrive with its answer and already sit in this buffer, so the
  // Conn must get this same reader. Moving conn later leaves the object the reader refers to in
  // place.
  auto reader = std::make_unique<BufferedReader>(*conn);
  auto answer = readResponseHead(*reader);
  if (!answer) return failClosed(answer.error());
  // The body prefix is read before the answer is copied out, and the copy is made before
  // checkUpgrade, so a refused caller still gets both.
  if (answer->statusCode != 101) readBodyPrefix(*reader, *answer);
  if (response != nullptr) *response = *answer;
  if (auto upgraded = checkUpgrade(*answer, key); !upgraded) return failClosed(upgraded.error());

  // The deadline is a fixed point in time; left set, it would fail reads and writes on the open
  // connection once passed.
  conn->setReadDeadline(base::net::kNoDeadline);
  conn->setWriteDeadline(base::net::kNoDeadline);
  ConnOptions options;
  // Conn holds this as a pointer, so a clock set on the Dialer must outlive the connection.
  options.clock = &clock;
  options.random = random;
  return std::make_unique<Conn>(std::move(conn), Role::Client, std::move(reader), std::move(options));
}

}  // namespace ws
