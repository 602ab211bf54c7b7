/*
 * Builds the bytes of outgoing datagrams and decides whether a received one may be parsed. The
 * make functions return a fresh buffer and the write functions refill the caller's, so the pump
 * can reuse packet storage.
 */
#include "rudp/wire.h"

#include <algorithm>

namespace rudp {

void appendU32(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 24));
  out.push_back(static_cast<uint8_t>(value >> 16));
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

bool isValidDatagram(std::span<const uint8_t> datagram) {
  if (datagram.empty()) return false;
  switch (datagram[0]) {
    case kKindData:
    case kKindAck:
      // Enough for the kind and its u32, not for the entry count of an ACK: one of 5 or 6 bytes
      // passes, so whoever reads the entries checks the remaining length again.
      return datagram.size() >= kHeaderBytes;
    case kKindKeepalive:
      return true;
    default:
      return false;
  }
}

Bytes makeData(uint32_t seq, std::span<const uint8_t> payload) {
  Bytes out;
  writeData(out, seq, payload);
  return out;
}

void writeData(Bytes& out, uint32_t seq, std::span<const uint8_t> payload) {
  out.clear();
  out.reserve(kHeaderBytes + payload.size());
  out.push_back(kKindData);
  appendU32(out, seq);
  out.insert(out.end(), payload.begin(), payload.end());
}

Bytes makeAck(uint32_t nextExpected, std::span<const uint32_t> held) {
  Bytes out;
  writeAck(out, nextExpected, held);
  return out;
}

void writeAck(Bytes& out, uint32_t nextExpected, std::span<const uint32_t> held) {
  // Clamped before the count is written, so the count matches the entries that follow: 3 held
  // numbers give 7 + 12 = 19 bytes.
  const size_t count = std::min(held.size(), kMaxAckEntries);
  out.clear();
  out.reserve(kAckFixedBytes + 4 * count);
  out.push_back(kKindAck);
  appendU32(out, nextExpected);
  out.push_back(static_cast<uint8_t>(count >> 8));
  out.push_back(static_cast<uint8_t>(count));
  for (size_t i = 0; i < count; ++i) appendU32(out, held[i]);
}

Bytes makeKeepalive() { return Bytes{kKindKeepalive}; }

}  // namespace rudp
