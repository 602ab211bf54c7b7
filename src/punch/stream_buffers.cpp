#include "punch/stream_buffers.h"

#include <algorithm>
#include <fstream>

#include "base/format.h"

namespace punch {

namespace {

// The most one socket may ask for, a kernel setting; none when it cannot be read.
std::optional<int> kernelLimit(const char* path) {
  std::ifstream file(path);
  long long value = 0;
  if (!(file >> value) || value <= 0) return std::nullopt;
  return static_cast<int>(std::min<long long>(value, 1LL << 30));
}

// What the kernel grants a socket that asks for `asked`: the ask, capped at its limit (SO_RCVBUF
// and SO_SNDBUF are capped at net.core.rmem_max and wmem_max whoever asks). A refused ask counts
// as nothing granted beyond the default.
int granted(bool set, int asked, const char* limitPath) {
  if (!set) return 0;
  const auto limit = kernelLimit(limitPath);
  return limit ? std::min(asked, *limit) : asked;
}

}  // namespace

StreamBuffers sizeStreamBuffers(base::net::UdpSocket& socket, int asked) {
  const bool receive = socket.setReadBuffer(asked).has_value();
  const bool send = socket.setWriteBuffer(asked).has_value();
  return {asked, granted(receive, asked, "/proc/sys/net/core/rmem_max"), granted(send, asked, "/proc/sys/net/core/wmem_max")};
}

std::optional<std::string> shortfallLine(const StreamBuffers& buffers) {
  if (buffers.receive >= buffers.asked && buffers.send >= buffers.asked) return std::nullopt;
  return base::format(
      "punch: the kernel granted stream buffers of %d bytes to receive and %d to send, %d asked; a full window "
      "may be dropped by the receiving kernel (raise net.core.rmem_max and wmem_max)",
      buffers.receive, buffers.send, buffers.asked);
}

}  // namespace punch
