#include <optional>

#include "base/net/address.h"
#include "base/text.h"
#include "viewerapp/session/dial.h"
#include "vtransport/ws_transport.h"
#include "ws/dialer.h"

namespace viewerapp {

std::string streamURL(const std::string& host, int port, const std::string& device, bool control) {
  const std::string hostPort = base::net::joinHostPort(host, std::to_string(port));
  return "ws://" + hostPort + "/stream?device=" + ws::queryEscape(device) + "&e2e=1&role=" +
         ws::queryEscape(control ? "control" : "view");
}

base::Result<std::shared_ptr<client>> dialTimeout(const std::string& host, int port, const std::string& device,
                                                  bool control, base::Duration limit, clientOptions options) {
  ws::Dialer dialer;
  dialer.HandshakeTimeout = limit;
  dialer.clock = options.clock;
  std::optional<ws::HttpResponse> answer;
  auto conn = dialer.Dial(streamURL(host, port, device, control), {}, &answer);
  if (!conn) {
    if (answer && answer->statusCode == 403) {
      const std::string_view body = answer->body;
      const std::string_view words = base::trimSpace(body.substr(0, base::utf8Floor(body, kRefusalTextLimit)));
      if (!words.empty()) return base::fail(base::Error(std::string(words)));
    }
    return base::fail(conn.error());
  }
  (*conn)->SetReadLimit(kLinkReadLimit);
  std::shared_ptr<ws::Conn> shared = std::move(*conn);
  return client::make(std::make_shared<vtransport::WS>(std::move(shared)), std::move(options));
}

}  // namespace viewerapp
