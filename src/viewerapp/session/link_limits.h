// Time limits of the session link and its key exchange.
#pragma once

#include <chrono>

namespace viewerapp {

// The whole key exchange must finish within this (a host that never answers fails here).
inline constexpr auto kHandshakeTimeout = std::chrono::seconds(15);
// The farewell waits this long for "bye" to be handed to the transport, then gives it up.
inline constexpr auto kByeSendLimit = std::chrono::milliseconds(100);
// After a handed-over "bye", a transport that queues (reliable UDP) gets this long to drain.
inline constexpr auto kByeFlushLimit = std::chrono::milliseconds(250);

}  // namespace viewerapp
