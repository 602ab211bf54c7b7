// Raw WebSocket frames for test peers, written independently of the client's own frame code so
// that a test never checks the client against itself. Anything may be put on the wire: reserved
// bits, unknown opcodes, a mask on a server frame, a length that the payload does not match.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wstest {

struct RawFrame {
  bool fin = true;
  uint8_t rsv = 0;  // the three reserved bits, 0..7
  int opcode = 2;
  std::string payload;
  // Masks the payload with this key and sets the mask flag.
  std::optional<std::array<uint8_t, 4>> maskKey;
  // Announces this length instead of the payload's (the payload is still written as given).
  std::optional<uint64_t> announcedLength;
  // 0: the shortest form; 7, 16 or 64: that form whatever the length.
  int lengthForm = 0;
};

std::string encodeRawFrame(const RawFrame& frame);

// A plain server frame: FIN, unmasked.
inline std::string serverFrame(int opcode, std::string_view payload, bool fin = true) {
  RawFrame frame;
  frame.fin = fin;
  frame.opcode = opcode;
  frame.payload = std::string(payload);
  return encodeRawFrame(frame);
}

// The payload of a close frame: the code (big-endian) and the text.
std::string closePayload(int code, std::string_view text = "");

}  // namespace wstest
