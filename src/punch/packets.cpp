/*
 * Translates between raw datagrams and the punch packets, and holds the address comparisons and
 * option defaults the punch operations share. Packets are told apart by exact length plus prefix,
 * and that length check is also what makes reading the nonce in bounds. Nothing here keeps state
 * or touches a socket.
 */
#include "punch/packets.h"

#include <algorithm>

#include "base/text.h"
#include "dbg/quiet.h"

namespace punch {

namespace {

bool startsWith(std::span<const uint8_t> datagram, std::string_view prefix) {
  // The size test comes first, so std::equal cannot run past a short datagram.
  return datagram.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), datagram.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

bool equals(std::span<const uint8_t> datagram, std::string_view packet) {
  return datagram.size() == packet.size() && startsWith(datagram, packet);
}

// Needs at least 8 bytes. classify's exact lengths provide them: 21 - 13 for WIN and 24 - 16 for
// WINACK.
uint64_t readBigEndian(std::span<const uint8_t> bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) value = value << 8 | bytes[i];
  return value;
}

std::string withNonce(std::string_view prefix, uint64_t nonce) {
  std::string packet(prefix);
  // Highest byte first, to match readBigEndian: nonce 258 ends in the bytes 1 and 2.
  for (int shift = 56; shift >= 0; shift -= 8) packet.push_back(static_cast<char>(nonce >> shift & 0xff));
  return packet;
}

}  // namespace

base::Clock& clockOf(const Options& options) {
  return options.clock != nullptr ? *options.clock : base::systemClock();
}

void quietLine(const Options& options, std::string_view line) {
  if (options.quiet) {
    options.quiet(line);
    return;
  }
  // The line goes in as an argument, so a percent sign in it is not read as a format.
  dbg::Quiet("%s", line);
}

Classified classify(std::span<const uint8_t> datagram) {
  if (datagram.size() > kReadBuffer) datagram = datagram.first(kReadBuffer);
  if (equals(datagram, kSyn)) return {Packet::Syn};
  if (equals(datagram, kAck)) return {Packet::Ack};
  if (datagram.size() == kWinLength && startsWith(datagram, kWinPrefix))
    return {Packet::Win, readBigEndian(datagram.subspan(kWinPrefix.size()))};
  if (datagram.size() == kWinAckLength && startsWith(datagram, kWinAckPrefix))
    return {Packet::WinAck, readBigEndian(datagram.subspan(kWinAckPrefix.size()))};
  return {};
}

std::string winPacket(uint64_t nonce) { return withNonce(kWinPrefix, nonce); }

std::string winAckPacket(uint64_t nonce) { return withNonce(kWinAckPrefix, nonce); }

std::optional<base::Result<base::net::Address>> parseReflectorAnswer(std::span<const uint8_t> datagram) {
  if (datagram.size() > kReadBuffer) datagram = datagram.first(kReadBuffer);
  // A bare prefix is no answer. SYN and ACK share this prefix and would go on to the address
  // parser, so callers should check the source first.
  if (datagram.size() <= kAnswerPrefix.size() || !startsWith(datagram, kAnswerPrefix)) return std::nullopt;
  const std::string_view rest(reinterpret_cast<const char*>(datagram.data()) + kAnswerPrefix.size(),
                              datagram.size() - kAnswerPrefix.size());
  return base::net::Address::parse(base::trimSpace(rest));
}

bool sameSource(const base::net::Address& a, const base::net::Address& b) {
  return sameHost(a, b) && a.port() == b.port();
}

bool sameHost(const base::net::Address& a, const base::net::Address& b) {
  // Two invalid addresses do not match each other either.
  return a.valid() && b.valid() && a.unmapped().sameIp(b.unmapped());
}

}  // namespace punch
