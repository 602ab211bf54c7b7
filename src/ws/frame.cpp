/*
 * Decodes and checks incoming frame headers, encodes outgoing ones and XORs payload bytes with the
 * masking key. Nothing is kept between calls: the masking functions take a key position and return
 * the next one, so a payload handled in pieces stays in phase if each result is passed to the next
 * call. Header bytes are consumed as they are checked, so after an error the reader no longer
 * stands at a frame boundary.
 */
#include "ws/frame.h"

#include <cstring>

#include "base/format.h"
#include "ws/errors.h"

namespace ws {

namespace {

// Most significant byte first: 0x01 0x2C gives 300. Beyond eight bytes the first ones would be
// shifted out.
uint64_t bigEndian(const uint8_t* bytes, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

bool knownOpcode(int opcode) {
  switch (opcode) {
    case kContinuation: case kText: case kBinary: case kClose: case kPing: case kPong:
      return true;
    default:
      return false;
  }
}

}  // namespace

base::Result<FrameHeader> readFrameHeader(BufferedReader& reader, Role role, int64_t readLimit) {
  uint8_t head[8];
  ZVN_TRY_VOID(reader.readFull(std::span<uint8_t>(head, 2)));
  FrameHeader frame;
  frame.fin = (head[0] & 0x80) != 0;
  frame.opcode = head[0] & 0x0F;
  frame.masked = (head[1] & 0x80) != 0;
  if ((head[0] & 0x70) != 0) return base::fail(base::Error("ws: reserved bits set (no extension was negotiated)"));
  if (!knownOpcode(frame.opcode)) return base::fail(base::errorf("ws: reserved opcode: 0x%X", frame.opcode));
  if (role == Role::Client && frame.masked) return base::fail(base::Error("ws: masked frame from a server"));
  if (role == Role::Server && !frame.masked) return base::fail(base::Error("ws: unmasked frame from a client"));

  // The longer length forms below read into head again, so everything needed from the first two
  // bytes is taken out by now.
  frame.length = head[1] & 0x7F;
  if (frame.length == 126) {
    ZVN_TRY_VOID(reader.readFull(std::span<uint8_t>(head, 2)));
    frame.length = bigEndian(head, 2);
  } else if (frame.length == 127) {
    ZVN_TRY_VOID(reader.readFull(std::span<uint8_t>(head, 8)));
    // Refusing the top bit also keeps the length within int64_t, which the cast for limitError
    // relies on.
    if ((head[0] & 0x80) != 0) return base::fail(base::Error("ws: 64-bit length with the top bit set"));
    frame.length = bigEndian(head, 8);
  }
  if (isControl(frame.opcode)) {
    if (!frame.fin) return base::fail(base::Error("ws: fragmented control frame"));
    if (frame.length > kMaxControlPayload) return base::fail(base::Error("ws: control frame over 125 bytes"));
  }
  // A frame of exactly the limit passes: with 65536, a length of 65536 is accepted and 65537
  // refused. This sees one frame only, not the sum of a fragmented message.
  if (readLimit > 0 && static_cast<uint64_t>(readLimit) < frame.length) {
    return base::fail(limitError(static_cast<int64_t>(frame.length), readLimit));
  }
  if (frame.masked) ZVN_TRY_VOID(reader.readFull(frame.maskKey));
  return frame;
}

// `out` needs room for kMaxFrameHeader bytes: 2 + 8 + 4 in the longest case. A null maskKey leaves
// out both the mask bit and the key. A masked length of 300 is written as 0xFE 0x01 0x2C, then the
// key.
size_t encodeFrameHeader(int opcode, uint64_t length, const uint8_t* maskKey, uint8_t* out) {
  size_t size = 0;
  out[size++] = static_cast<uint8_t>(0x80 | (opcode & 0x0F));
  const uint8_t maskBit = maskKey != nullptr ? 0x80 : 0;
  if (length <= 125) {
    out[size++] = static_cast<uint8_t>(maskBit | length);
  } else if (length <= 0xFFFF) {
    out[size++] = static_cast<uint8_t>(maskBit | 126);
    out[size++] = static_cast<uint8_t>(length >> 8);
    out[size++] = static_cast<uint8_t>(length);
  } else {
    out[size++] = static_cast<uint8_t>(maskBit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out[size++] = static_cast<uint8_t>(length >> shift);
  }
  if (maskKey != nullptr) {
    std::memcpy(out + size, maskKey, 4);
    size += 4;
  }
  return size;
}

size_t maskBytesSimple(uint8_t* data, size_t length, const std::array<uint8_t, 4>& key, size_t position) {
  for (size_t i = 0; i < length; ++i) {
    data[i] ^= key[position & 3];
    ++position;
  }
  return position & 3;
}

size_t maskBytes(uint8_t* data, size_t length, const std::array<uint8_t, 4>& key, size_t position) {
  position &= 3;
  // Bring the data to an 8-byte boundary one byte at a time, then XOR whole words with the key
  // repeated and rotated to the current position.
  size_t i = 0;
  // Example: an address 5 past a boundary gives a lead of 3; from position 2 those bytes use key
  // bytes 2, 3 and 0, so the word pattern starts at key byte 1.
  const size_t misalignment = reinterpret_cast<uintptr_t>(data) & 7;
  const size_t lead = misalignment == 0 ? 0 : 8 - misalignment;
  for (; i < length && i < lead; ++i) {
    data[i] ^= key[position];
    position = (position + 1) & 3;
  }
  // The lead loop stops at length, so this unsigned difference cannot wrap for short payloads.
  if (length - i >= 8) {
    uint8_t pattern[8];
    for (size_t k = 0; k < 8; ++k) pattern[k] = key[(position + k) & 3];
    uint64_t word;
    // Loading the pattern through memory, as the data is, keeps key and data bytes lined up on
    // either byte order.
    std::memcpy(&word, pattern, 8);
    for (; length - i >= 8; i += 8) {
      uint64_t value;
      std::memcpy(&value, data + i, 8);
      value ^= word;
      std::memcpy(data + i, &value, 8);
    }
  }
  for (; i < length; ++i) {
    data[i] ^= key[position];
    position = (position + 1) & 3;
  }
  return position;
}

size_t maskCopy(uint8_t* target, const uint8_t* source, size_t length, const std::array<uint8_t, 4>& key,
                size_t position) {
  position &= 3;
  uint8_t pattern[8];
  for (size_t k = 0; k < 8; ++k) pattern[k] = key[(position + k) & 3];
  uint64_t word;
  std::memcpy(&word, pattern, 8);
  // Eight bytes a step keep the key's phase: the position after the loop is unchanged.
  size_t i = 0;
  // There is no alignment lead here, since memcpy accepts both pointers at any address. A length
  // of 13 takes one word and leaves five bytes to the loop below.
  for (; length - i >= 8; i += 8) {
    uint64_t value;
    std::memcpy(&value, source + i, 8);
    value ^= word;
    std::memcpy(target + i, &value, 8);
  }
  for (; i < length; ++i) {
    target[i] = source[i] ^ key[position];
    position = (position + 1) & 3;
  }
  return position;
}

}  // namespace ws
