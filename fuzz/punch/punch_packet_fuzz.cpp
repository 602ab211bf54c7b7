// Feeds the SYN/ACK/WIN/WINACK classifier any datagram: a packet counts only at its exact length,
// and a WIN or WINACK rebuilt from the nonce it carries is the very datagram.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "punch/packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto got = punch::classify(std::span<const uint8_t>(data, size));
  const auto same = [&](const std::string& packet) {
    return packet.size() == size && std::memcmp(packet.data(), data, size) == 0;
  };
  switch (got.kind) {
    case punch::Packet::Syn:
      if (!same(std::string(punch::kSyn))) std::abort();
      break;
    case punch::Packet::Ack:
      if (!same(std::string(punch::kAck))) std::abort();
      break;
    case punch::Packet::Win:
      if (!same(punch::winPacket(got.nonce))) std::abort();
      break;
    case punch::Packet::WinAck:
      if (!same(punch::winAckPacket(got.nonce))) std::abort();
      break;
    case punch::Packet::Other:
      if (size == punch::kWinLength && std::memcmp(data, punch::kWinPrefix.data(), punch::kWinPrefix.size()) == 0) std::abort();
      if (size == punch::kWinAckLength && std::memcmp(data, punch::kWinAckPrefix.data(), punch::kWinAckPrefix.size()) == 0)
        std::abort();
      if (got.nonce != 0) std::abort();
      break;
  }
  return 0;
}
