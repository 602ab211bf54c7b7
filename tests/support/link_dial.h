// Opens a viewer session link to a fake host the way the direct dial does: a WebSocket to
// "/stream" with the device, "e2e=1" and the role, a 64 MiB read limit, the WebSocket transport.
// Header-only: used by test binaries that link the viewer's application and the fake host.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/result.h"
#include "fakehost/fake_host.h"
#include "viewerapp/session/link_client.h"
#include "vtransport/ws_transport.h"
#include "ws/dialer.h"

namespace testsupport {

inline std::string streamPath(const std::string& device, bool control) {
  return "/stream?device=" + ws::queryEscape(device) + "&e2e=1&role=" + (control ? "control" : "view");
}

inline base::Result<std::shared_ptr<viewerapp::client>> dialFakeHost(fakehost::FakeHost& host,
                                                                      viewerapp::clientOptions options = {},
                                                                      const std::string& device = "viewer-test",
                                                                      bool control = true) {
  ws::Dialer dialer;
  dialer.HandshakeTimeout = std::chrono::seconds(10);
  ZVN_TRY(std::unique_ptr<ws::Conn> conn, dialer.Dial(host.url(streamPath(device, control))));
  conn->SetReadLimit(64 << 20);
  std::shared_ptr<ws::Conn> shared = std::move(conn);
  return viewerapp::client::make(std::make_shared<vtransport::WS>(std::move(shared)), std::move(options));
}

}  // namespace testsupport
