#include <optional>

#include "base/format.h"
#include "base/net/address.h"
#include "base/text.h"
#include "viewerapp/session/dial.h"
#include "viewerapp/session/session_texts.h"
#include "vtransport/ws_transport.h"
#include "ws/dialer.h"

namespace viewerapp {

const base::Error kBadAddress{"dial: not a host name or address"};
const base::Error kHostRefused{"dial: the host refused"};
const base::Error kNoSessionThere{"dial: the address answered without opening a session"};

namespace {

constexpr size_t kMaxHostNameBytes = 253;

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

// IP literals pass before the name rules, since the colons of an IPv6 address would fail them.
// streamURL escapes nothing in the host but "%", so the byte check is what keeps a "/", "?" or "@"
// from changing the URL's meaning.
bool isDialableHost(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostNameBytes) return false;
  if (base::net::Address::parseIp(host)) return true;
  if (host.front() == '.' || host.back() == '.' || base::contains(host, "..")) return false;
  for (const char c : host) {
    if (c != '.' && !isNameByte(c)) return false;
  }
  return true;
}

std::string streamURL(const std::string& host, int port, const std::string& device, bool control) {
  // A URL writes the "%" of an IPv6 zone as "%25" ("[fe80::1%25eth0]").
  std::string urlHost;
  for (const char c : host) urlHost += c == '%' ? std::string("%25") : std::string(1, c);
  const std::string hostPort = base::net::joinHostPort(urlHost, std::to_string(port));
  return "ws://" + hostPort + "/stream?device=" + ws::queryEscape(device) + "&e2e=1&role=" +
         ws::queryEscape(control ? "control" : "view");
}

base::Result<std::shared_ptr<client>> dialTimeout(const std::string& host, int port, const std::string& device,
                                                  bool control, base::Duration limit, clientOptions options) {
  if (!isDialableHost(host) || port < 1 || port > 65535) {
    return base::fail(
        base::Error::withCause(base::format("dial: %q port %d is not an address to dial", host, port), kBadAddress));
  }
  ws::Dialer dialer;
  dialer.HandshakeTimeout = limit;
  dialer.clock = options.clock;
  std::optional<ws::HttpResponse> answer;
  auto conn = dialer.Dial(streamURL(host, port, device, control), {}, &answer);
  if (!conn) {
    // A 403 counts as a refusal only when its body yields words to show; with none it falls
    // through and is reported as kNoSessionThere.
    if (answer && answer->statusCode == 403) {
      std::string words = peerWords(answer->body, kRefusalTextLimit);
      if (!words.empty()) return base::fail(base::Error::withCause(std::move(words), kHostRefused));
    }
    // No answer at all, or a 101 whose handshake still failed, keeps the dialer's error.
    if (answer && answer->statusCode != 101) {
      return base::fail(base::Error::withCause(conn.error().text(), kNoSessionThere));
    }
    return base::fail(conn.error());
  }
  (*conn)->SetReadLimit(kLinkReadLimit);
  std::shared_ptr<ws::Conn> shared = std::move(*conn);
  return client::make(std::make_shared<vtransport::WS>(std::move(shared)), std::move(options));
}

}  // namespace viewerapp
