// Frame headers of RFC 6455 and payload masking.
//
//   byte 0: FIN (0x80), three reserved bits (0x70), opcode (low four bits)
//   byte 1: MASK (0x80), 7-bit length; 126 -> 16-bit length follows, 127 -> 64-bit length
//   then the 4-byte masking key when MASK is set, then the payload, where byte i is XORed with
//   key byte (i mod 4).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/result.h"
#include "ws/buffered_reader.h"

namespace ws {

enum class Role { Client, Server };

inline constexpr size_t kMaxControlPayload = 125;
inline constexpr size_t kMaxFrameHeader = 14;

struct FrameHeader {
  bool fin = false;
  int opcode = 0;
  bool masked = false;
  uint64_t length = 0;
  std::array<uint8_t, 4> maskKey{};
};

inline bool isControl(int opcode) { return opcode >= 8; }

// Reads one frame header and checks it, in this order: reserved bits, opcode, the mask flag
// against the role, the 64-bit length's top bit, control frames (FIN, at most 125 bytes) and
// the read limit (when above 0), before any payload byte is read. The masking key is read
// too. Connection errors are returned as they are.
base::Result<FrameHeader> readFrameHeader(BufferedReader& reader, Role role, int64_t readLimit);

// Writes the header (FIN set) into `out` and returns its length.
size_t encodeFrameHeader(int opcode, uint64_t length, const uint8_t* maskKey, uint8_t* out);

// XORs data with the key, starting at key position `position` (0..3); returns the position
// after the last byte. Eight bytes at a time.
size_t maskBytes(uint8_t* data, size_t length, const std::array<uint8_t, 4>& key, size_t position);
// Copies `length` bytes from `source` to `target` (which must not overlap), XORed with the key
// from key position `position`; returns the position after the last byte. One pass: masking a
// payload the caller still needs costs no more than copying it.
size_t maskCopy(uint8_t* target, const uint8_t* source, size_t length, const std::array<uint8_t, 4>& key,
                size_t position);
// The same one byte at a time: the reference the benchmark and tests compare against.
size_t maskBytesSimple(uint8_t* data, size_t length, const std::array<uint8_t, 4>& key, size_t position);

}  // namespace ws
