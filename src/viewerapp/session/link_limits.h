// Time limits of the session link and its key exchange.
#pragma once

#include <chrono>

namespace viewerapp {

// The whole key exchange must finish within this (a host that never answers fails here).
inline constexpr auto kHandshakeTimeout = std::chrono::seconds(15);
// The farewell waits this long for kBye to be handed to the transport, then gives it up.
inline constexpr auto kByeSendLimit = std::chrono::milliseconds(100);
// After a handed-over kBye, a transport that queues (reliable UDP) gets this long to drain.
inline constexpr auto kByeFlushLimit = std::chrono::milliseconds(250);

// A link over a transport that can probe (a WebSocket) asks the host for an answer (a ping)
// once it has heard nothing for kProbeAfterSilence, and is given up as dropped once it has heard
// nothing at all, no message and no answer, for kDropAfterSilence. A host that stalls with its
// connection open would otherwise leave the session "connected" with a frozen picture for ever.
inline constexpr auto kProbeAfterSilence = std::chrono::seconds(15);
inline constexpr auto kDropAfterSilence = std::chrono::seconds(30);
// A probe waits at most this long for its turn to be written (a stalled write may hold it).
inline constexpr auto kProbeWriteLimit = std::chrono::seconds(1);

}  // namespace viewerapp
