#include "punch/stream_buffers.h"

#include "base/format.h"

namespace punch {

namespace {

int granted(const base::Result<int>& reported) { return reported ? *reported / 2 : 0; }

}  // namespace

StreamBuffers sizeStreamBuffers(base::net::UdpSocket& socket, int asked) {
  // A refusal shows up below as a grant smaller than the ask.
  (void)socket.setReadBuffer(asked);
  (void)socket.setWriteBuffer(asked);
  return {asked, granted(socket.readBuffer()), granted(socket.writeBuffer())};
}

std::optional<std::string> shortfallLine(const StreamBuffers& buffers) {
  if (buffers.receive >= buffers.asked && buffers.send >= buffers.asked) return std::nullopt;
  return base::format(
      "punch: the kernel granted stream buffers of %d bytes to receive and %d to send, %d asked; a full window "
      "may be dropped by the receiving kernel (raise net.core.rmem_max and wmem_max)",
      buffers.receive, buffers.send, buffers.asked);
}

}  // namespace punch
