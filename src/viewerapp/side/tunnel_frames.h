// The tunnel channel's messages and the checks of a new tunnel's local port and target.
//
//   offset 0  4 bytes  stream id, unsigned, big-endian (chosen by the viewer, the first is 1)
//   offset 4  1 byte   letter: 'o' open (viewer → host, payload "host:port")
//                              'a' answer (host → viewer, one status byte: 0 opened, else failed;
//                                  no byte counts as failed)
//                              'd' data (both ways; the viewer sends at most kTunnelChunkBytes)
//                              'c' the stream ended (both ways, no payload)
//   offset 5  rest     the payload
//
// Pure functions, any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace viewerapp {

inline constexpr uint8_t kTunnelOpen = 'o';
inline constexpr uint8_t kTunnelAnswer = 'a';
inline constexpr uint8_t kTunnelData = 'd';
inline constexpr uint8_t kTunnelClose = 'c';

inline constexpr size_t kTunnelHeaderBytes = 5;
// One local read, and so one 'd' message, carries at most this much; the host's 'd' messages are
// cut to this size on the way to the local connection.
inline constexpr size_t kTunnelChunkBytes = 32 * 1024;

// The texts the tunnel form shows for a refused tunnel.
inline constexpr std::string_view kTunnelPortRange = "local port must be 1..65535";
inline constexpr std::string_view kTunnelTargetShape = "remote target must be host:port (e.g. 127.0.0.1:3389)";
// The hint of the form's target field: the same example.
inline constexpr std::string_view kTunnelTargetHint = "e.g. 127.0.0.1:3389";

struct tunnelFrame {
  uint32_t id = 0;
  uint8_t letter = 0;
  std::span<const uint8_t> payload;  // points into the message
};

// The header of a stream's message: the id, big-endian, and the letter.
std::array<uint8_t, kTunnelHeaderBytes> encodeTunnelHeader(uint32_t id, uint8_t letter);
// The message for one stream: id, letter, payload (copied).
std::vector<uint8_t> encodeTunnelFrame(uint32_t id, uint8_t letter, std::span<const uint8_t> payload = {});
// A received message; none when it is shorter than the header.
std::optional<tunnelFrame> parseTunnelFrame(std::span<const uint8_t> message);

// Trims the target and puts "127.0.0.1:" before a non-empty text without a colon ("8080" →
// "127.0.0.1:8080").
std::string normalizeTarget(std::string_view target);
// The normalised target when it splits as a non-empty host and a non-empty port ("[::1]:22"
// does, a bare "::1" does not); else kTunnelTargetShape.
base::Result<std::string> checkTunnelTarget(std::string_view target);

}  // namespace viewerapp
