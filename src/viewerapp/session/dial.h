// Opening a session link over a WebSocket, before the key exchange (the caller runs it next).
//
// This file holds the direct dial of one address, dialTimeout: the host's "/stream" endpoint with
// the viewer's device id, "e2e=1" and the role:
//
//   ws://10.0.0.5:9150/stream?device=viewer-0123456789abcdef&e2e=1&role=control
//   ws://[fd00::5]:9150/stream?device=...                     (an IPv6 host in brackets)
//
// The race over a host's direct candidates and the relay join are added beside it
// (dial_direct.cpp, dial_relay.cpp) by the relay dialling work; they return links the same way.
// Runs on the caller's task; shares nothing.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "viewerapp/session/link_client.h"

namespace viewerapp {

// An address target must answer the upgrade within this.
inline constexpr auto kAddressDialLimit = std::chrono::seconds(12);
// A session link's WebSocket accepts messages up to this size.
inline constexpr int64_t kLinkReadLimit = 64 << 20;
// At most this much of a refusing host's answer (HTTP 403) becomes the error text.
inline constexpr size_t kRefusalTextLimit = 512;

// "ws://host:port/stream?device=…&e2e=1&role=control|view", the host bracketed when it holds ':'.
std::string streamURL(const std::string& host, int port, const std::string& device, bool control);

// Dials the host's "/stream" with the handshake limit. A host that refuses with HTTP 403 and a
// non-blank body gives that text (trimmed, at most 512 bytes) as the error; otherwise the dial's
// own error. The link has the WebSocket transport, a 64 MiB read limit and no path kind.
// `options` go to the new link (its clock also times the dial).
base::Result<std::shared_ptr<client>> dialTimeout(const std::string& host, int port, const std::string& device,
                                                  bool control, base::Duration limit, clientOptions options = {});

}  // namespace viewerapp
