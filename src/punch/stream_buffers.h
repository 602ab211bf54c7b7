// The kernel buffers of a socket that carries the reliable stream.
//
// The stream flies up to 256 datagrams of 1105 bytes back to back (rudp's window). The kernel's
// default receive buffer (about 208 KiB, against which it charges each datagram some 2.3 KiB of
// memory) holds fewer than a hundred of them, so on a clean path the receiving socket dropped a
// fifth of every full window and the stream crawled on retransmissions. Every socket that carries
// the stream therefore asks for kStreamSocketBuffer both ways; where the kernel grants less (its
// limit is net.core.rmem_max / wmem_max), the quiet log says so once per process.
//
//   const auto granted = punch::sizeStreamBuffers(*socket);
//   if (auto line = punch::shortfallLine(granted)) quiet(*line);
#pragma once

#include <optional>
#include <string>

#include "base/net/udp.h"

namespace punch {

// About three and a half windows of datagrams as the kernel charges them, so that a whole window
// and the ACKs crossing it fit with room to spare.
inline constexpr int kStreamSocketBuffer = 1 << 20;

// What was asked and what the kernel granted: the ask capped at the kernel's limit for one socket
// (net.core.rmem_max, wmem_max); 0 where the ask was refused.
struct StreamBuffers {
  int asked = 0;
  int receive = 0;
  int send = 0;
};

StreamBuffers sizeStreamBuffers(base::net::UdpSocket& socket, int asked = kStreamSocketBuffer);

// The quiet-log line for a grant below the ask; none when both directions got what was asked.
std::optional<std::string> shortfallLine(const StreamBuffers& buffers);

}  // namespace punch
