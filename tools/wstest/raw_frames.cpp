/*
 * Builds frames byte by byte from independent fields, without checking that they agree, plus the
 * payloads for close frames.
 */
#include "wstest/raw_frames.h"

namespace wstest {

std::string encodeRawFrame(const RawFrame& frame) {
  std::string out;
  // The defaults give 0x80 | 2 = 0x82; an rsv of 4 would add 0x40.
  out.push_back(static_cast<char>((frame.fin ? 0x80 : 0) | ((frame.rsv & 7) << 4) | (frame.opcode & 0x0F)));
  const uint64_t length = frame.announcedLength.value_or(frame.payload.size());
  const uint8_t maskBit = frame.maskKey ? 0x80 : 0;
  int form = frame.lengthForm;
  // 125 bytes still fit the 7-bit form, 126 take the 16-bit one and 65536 the 64-bit one.
  if (form == 0) form = length <= 125 ? 7 : length <= 0xFFFF ? 16 : 64;
  if (form == 7) {
    // A forced form keeps only the low bits: 200 is written as 200 & 0x7F = 72.
    out.push_back(static_cast<char>(maskBit | (length & 0x7F)));
  } else if (form == 16) {
    out.push_back(static_cast<char>(maskBit | 126));
    out.push_back(static_cast<char>((length >> 8) & 0xFF));
    out.push_back(static_cast<char>(length & 0xFF));
  } else {
    out.push_back(static_cast<char>(maskBit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
  }
  std::string payload = frame.payload;
  if (frame.maskKey) {
    for (uint8_t byte : *frame.maskKey) out.push_back(static_cast<char>(byte));
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ (*frame.maskKey)[i % 4]);
  }
  return out + payload;
}

std::string closePayload(int code, std::string_view text) {
  std::string out;
  // Code 1000 is 0x03E8, written as 0x03, 0xE8.
  out.push_back(static_cast<char>((code >> 8) & 0xFF));
  out.push_back(static_cast<char>(code & 0xFF));
  out.append(text);
  return out;
}

}  // namespace wstest
