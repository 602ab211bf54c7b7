// NewSession: a reliable message connection (rudp::Conn) on a punched UDP socket.
//
// The session owns the socket from then on and first sizes its kernel buffers for the stream's
// window (stream_buffers.h). Three tasks: the reader passes the peer's
// datagrams to the connection (a burst at a time) and follows a NAT rebinding (peer_filter.h);
// the connection's pump sends to the current peer address (what one pass sends, together);
// the closer shuts the socket once the connection has ended, which ends the reader. A read
// that fails closes the connection the same way.
//
//   auto conn = punch::NewSession(std::move(socket), peerEndpoint);
//   auto transport = std::make_shared<vtransport::RUDP>(conn.value());
//
// The returned connection keeps the session alive; when its last holder lets go, the session
// closes the connection and the socket and waits for its tasks.
//
// Threads: the reader alone writes the filter; the peer address is replaced under peerMutex_
// (a leaf, held only to copy it) and read by the pump's send function.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/clock.h"
#include "base/net/udp.h"
#include "base/result.h"
#include "punch/stream_buffers.h"
#include "rudp/conn.h"

namespace punch {

// The connection settings of a punched session.
inline constexpr auto kSessionTick = std::chrono::milliseconds(25);
inline constexpr auto kSessionIdleLimit = std::chrono::seconds(30);
inline constexpr auto kSessionKeepalive = std::chrono::seconds(8);
// Read buffer: the stream's own datagrams are at most 1105 bytes; longer ones are cut.
inline constexpr size_t kSessionReadBuffer = 2048;
// Datagrams the reader takes from the socket in one system call.
inline constexpr size_t kSessionReadBatch = 32;

// What the reader did, for tests and benchmarks (the session itself logs only adoptions).
struct SessionCounters {
  std::atomic<uint64_t> received{0};    // every datagram read, counted after its verdict
  std::atomic<uint64_t> delivered{0};   // handed to the connection
  std::atomic<uint64_t> otherPorts{0};  // from another port of the peer, not (yet) adopted
  std::atomic<uint64_t> dropped{0};     // another IP or not a stream datagram
  std::atomic<uint64_t> adoptions{0};
};

struct SessionOptions {
  base::Clock* clock = nullptr;                  // default: the system clock
  std::function<void(std::string_view)> quiet;   // default: dbg::Quiet
  std::shared_ptr<SessionCounters> counters;     // optional
  // The kernel buffers the socket asks for (stream_buffers.h), and the flag that a short grant
  // was already logged (default: one flag for the whole process).
  int socketBuffer = kStreamSocketBuffer;
  std::atomic<bool>* shortfallLogged = nullptr;
};

base::Result<std::shared_ptr<rudp::Conn>> NewSession(std::shared_ptr<base::net::UdpSocket> socket,
                                                     const base::net::Address& peer, SessionOptions options = {});

}  // namespace punch
