/*
 * Sends bytes through the write side of a connection's core until all are taken or the socket is
 * full, and returns the count.
 */
#include "base/net/tcp_write_some.h"

#include <sys/socket.h>

#include <cerrno>

#include "base/format.h"

namespace base::net {

Result<size_t> writeSome(TcpConn& conn, std::span<const uint8_t> bytes) {
  size_t done = 0;
  auto written = conn.core().io(SocketCore::Direction::Write, "write", [&](int fd) -> ssize_t {
    while (done < bytes.size()) {
      const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      // Breaking here hands the core a count, even 0, instead of EAGAIN: with 10 bytes and room
      // for 6, the result is 6.
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // full: what went is the answer
      if (sent < 0) return -1;
      done += static_cast<size_t>(sent);
    }
    return static_cast<ssize_t>(done);
  });
  if (!written) {
    return fail(errorf("write tcp %s->%s: %w", conn.localAddress().toString(), conn.remoteAddress().toString(),
                       written.error()));
  }
  return *written;
}

}  // namespace base::net
