/*
 * Builds and splits the tunnel channel's messages, with encodeTunnelHeader fixing the byte order
 * that parseTunnelFrame reverses, and puts a typed target into the form that checkTunnelTarget
 * accepts or refuses.
 */
#include "viewerapp/side/tunnel_frames.h"

#include <algorithm>

#include "base/net/address.h"
#include "base/text.h"

namespace viewerapp {

std::array<uint8_t, kTunnelHeaderBytes> encodeTunnelHeader(uint32_t id, uint8_t letter) {
  // Each cast keeps the low eight bits of the shifted id, so id 258 becomes 0, 0, 1, 2.
  return {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id), letter};
}

std::vector<uint8_t> encodeTunnelFrame(uint32_t id, uint8_t letter, std::span<const uint8_t> payload) {
  // Sized once: no growth on the way (an insert that grew the vector made GCC 12 warn of a
  // memcpy past the header's five bytes, which never happens).
  std::vector<uint8_t> out(kTunnelHeaderBytes + payload.size());
  const auto header = encodeTunnelHeader(id, letter);
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(payload.begin(), payload.end(), out.begin() + kTunnelHeaderBytes);
  return out;
}

std::optional<tunnelFrame> parseTunnelFrame(std::span<const uint8_t> message) {
  if (message.size() < kTunnelHeaderBytes) return std::nullopt;
  tunnelFrame frame;
  // Widened before the shift: a bare uint8_t would be promoted to signed int, and a first byte of
  // 128 or more would reach its sign bit.
  frame.id = uint32_t(message[0]) << 24 | uint32_t(message[1]) << 16 | uint32_t(message[2]) << 8 | uint32_t(message[3]);
  // Not checked here; onTunnel ignores letters it does not handle.
  frame.letter = message[4];
  // Empty for a message of exactly five bytes.
  frame.payload = message.subspan(kTunnelHeaderBytes);
  return frame;
}

std::string normalizeTarget(std::string_view target) {
  std::string out(base::trimSpace(target));
  // Any colon counts, so ":80" stays as it is and checkTunnelTarget refuses its empty host.
  if (!out.empty() && out.find(':') == std::string::npos) out.insert(0, "127.0.0.1:");
  return out;
}

base::Result<std::string> checkTunnelTarget(std::string_view target) {
  std::string normal = normalizeTarget(target);
  auto parts = base::net::splitHostPort(normal);
  if (!parts || parts->first.empty() || parts->second.empty()) return base::fail(std::string(kTunnelTargetShape));
  return normal;
}

}  // namespace viewerapp
