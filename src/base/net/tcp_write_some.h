// writeSome: one write to a connection that takes what the socket has room for now and never
// waits for more, for a task that must not be held up by a slow reader (it hands the rest to
// someone who may wait).
//
//   auto written = base::net::writeSome(conn, bytes);   // 0 when the socket is full
//   if (written) bytes = bytes.subspan(*written);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/net/tcp.h"
#include "base/result.h"

namespace base::net {

// The count written, 0 when the socket is full. Fails as TcpConn::writeAll does: closed, the
// write deadline passed, or an error of the socket. Waits only for a write running on another
// task (writes never interleave).
Result<size_t> writeSome(TcpConn& conn, std::span<const uint8_t> bytes);

}  // namespace base::net
