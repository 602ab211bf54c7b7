/*
 * Encodes NAT-PMP and PCP requests byte by byte, sends them to a gateway and decodes the answers.
 * natpmpMap, natpmpExternalIP and pcpMap follow one path: dialGateway connects a socket, the
 * request is laid out in a fixed-size array, exchangeWith sends it and waits, and a decoder gets
 * just the bytes received. Multi-byte numbers travel big-endian through put16, put32 and get16.
 * The decoders test the length before they index, then the version, opcode and result code, and
 * read a port or address only after that.
 */
#include "portmap/natpmp.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/format.h"
#include "base/net/udp.h"

namespace portmap {

namespace {

constexpr uint8_t kNatpmpVersion = 0;
constexpr uint8_t kNatpmpAnswerBit = 128;
constexpr uint8_t kPcpVersion = 2;
constexpr uint8_t kPcpMapRequest = 1;
constexpr uint8_t kPcpMapAnswer = 129;

// Big-endian, so port 5351 (0x14e7) is stored as 0x14, 0xe7. Bits above the low 16 are dropped.
void put16(uint8_t* at, int value) {
  at[0] = static_cast<uint8_t>((value >> 8) & 0xff);
  at[1] = static_cast<uint8_t>(value & 0xff);
}

void put32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

// The bytes are promoted to int before the shift, so the result is 0 to 65535 and never negative.
int get16(const uint8_t* at) { return (at[0] << 8) | at[1]; }

bool isIPv4Mapped(std::span<const uint8_t> ip) {
  static constexpr uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return ip.size() == 16 && std::memcmp(ip.data(), kPrefix, sizeof kPrefix) == 0;
}

// Sends `request` to the connected gateway and reads one answer into `answer`; a read that
// finds nothing in time sends again, up to the exchange's tries. Returns the answer's length.
base::Result<size_t> exchangeWith(base::net::UdpSocket& socket, std::span<const uint8_t> request,
                                  std::span<uint8_t> answer, const Exchange& exchange) {
  socket.setDeadline(base::net::deadlineAfter(exchange.readTimeout));
  // Zero or negative tries still send once.
  const int tries = std::max(exchange.tries, 1);
  for (int attempt = 1;; ++attempt) {
    // A failed send ends the exchange at once; only failed reads lead to another try.
    ZVN_TRY_VOID(socket.send(request));
    auto got = socket.recvFrom(answer);
    if (got) return got->size;
    // The caller sees the error of the last read. With the default three tries of 1500 ms, a
    // silent gateway costs about 4.5 s.
    if (attempt >= tries) return base::fail(std::move(got.error()));
    // The deadline is a point in time, not a duration: without a new one the next read would start
    // with its time already used up.
    socket.setDeadline(base::net::deadlineAfter(exchange.readTimeout));
  }
}

base::Result<std::unique_ptr<base::net::UdpSocket>> dialGateway(const base::net::Address& gateway) {
  return base::net::UdpSocket::connect(gateway.unmapped());
}

}  // namespace

std::vector<base::net::Address> natpmpGateways(const lanaddr::InterfaceList& interfaces) {
  std::vector<base::net::Address> gateways;
  // An unset function is turned into a failed result, so it ends like a failed listing: with no
  // gateways.
  auto listed = interfaces ? interfaces() : base::Result<std::vector<base::net::Interface>>(base::fail("no list"));
  if (!listed) return gateways;
  // Two interfaces on the same network yield the same guesses; comparing by IP keeps the first and
  // so the interfaces' order.
  const auto add = [&](const base::net::Address& candidate) {
    const bool known = std::any_of(gateways.begin(), gateways.end(),
                                   [&](const base::net::Address& each) { return each.ip() == candidate.ip(); });
    if (!known) gateways.push_back(candidate);
  };
  for (const base::net::Interface& interface : *listed) {
    if (!interface.up || interface.loopback) continue;
    for (const base::net::InterfaceAddress& address : interface.addresses) {
      const base::net::Address ip = address.ip.unmapped();
      if (!address.netmask.valid() || ip.family() != base::net::Family::IPv4 || !ip.isPrivate()) continue;
      const std::span<const uint8_t> mask = address.netmask.ipBytes();
      if (mask.size() != 4 && mask.size() != 16) continue;
      // A mask may come in 4 or 16 bytes; in the long form the last four are the ones that line up
      // with an IPv4 address.
      const std::span<const uint8_t> maskV4 = mask.last(4);
      uint8_t network[4];
      for (size_t i = 0; i < 4; ++i) network[i] = static_cast<uint8_t>(ip.ipBytes()[i] & maskV4[i]);
      for (const uint8_t last : {uint8_t{1}, uint8_t{254}}) {
        const uint8_t candidate[4] = {network[0], network[1], network[2], last};
        add(base::net::Address::fromBytes(candidate, 0));
      }
    }
  }
  return gateways;
}

std::array<uint8_t, 16> ipTo16(std::span<const uint8_t> ip) {
  std::array<uint8_t, 16> out{};
  if (ip.size() == 4 || isIPv4Mapped(ip)) {
    out[10] = 0xff;
    out[11] = 0xff;
    std::memcpy(out.data() + 12, ip.last(4).data(), 4);
    return out;
  }
  if (ip.size() == 16) std::memcpy(out.data(), ip.data(), 16);
  return out;
}

uint8_t natpmpOpcode(Proto protocol) { return protocol.value == 1 ? 1 : 2; }

std::array<uint8_t, kNatpmpRequestBytes> natpmpMapRequest(Proto protocol, int internalPort, int leaseSeconds) {
  // Zero-filled first, so bytes 2 and 3, which are not written below, go out as zero.
  std::array<uint8_t, kNatpmpRequestBytes> request{};
  request[0] = kNatpmpVersion;
  request[1] = natpmpOpcode(protocol);
  put16(&request[4], internalPort);
  // The external port asked for equals the internal one. The gateway may grant another, which is
  // why callers use the port from the answer.
  put16(&request[6], internalPort);
  put32(&request[8], static_cast<uint32_t>(leaseSeconds));
  return request;
}

base::Result<int> decodeNatpmpMap(std::span<const uint8_t> answer, uint8_t requestOpcode) {
  // An answer's opcode is the request's plus 128: 129 for UDP, 130 for TCP. The sum is computed as
  // int, so it cannot wrap. The length test must stay first, because the later operands index the
  // bytes.
  if (answer.size() < kNatpmpMapAnswerBytes || answer[0] != kNatpmpVersion || answer[1] != requestOpcode + kNatpmpAnswerBit) {
    return base::fail("not a NAT-PMP response");
  }
  if (const int code = get16(&answer[2]); code != 0) return base::fail(base::format("NAT-PMP result code %d", code));
  const int port = get16(&answer[10]);
  if (port == 0) return base::fail("gateway returned external port 0");
  return port;
}

base::Result<base::net::Address> decodeNatpmpAddress(std::span<const uint8_t> answer) {
  // The address request has opcode 0, so its answer carries exactly 128.
  if (answer.size() < kNatpmpAddressAnswerBytes || answer[0] != kNatpmpVersion || answer[1] != kNatpmpAnswerBit) {
    return base::fail("not a NAT-PMP address response");
  }
  if (const int code = get16(&answer[2]); code != 0) return base::fail(base::format("NAT-PMP result code %d", code));
  return base::net::Address::fromBytes(answer.subspan(8, 4), 0);
}

std::array<uint8_t, kPcpRequestBytes> pcpMapRequest(Proto protocol, int internalPort, int leaseSeconds,
                                                    const base::net::Address& client, const Nonce& nonce) {
  std::array<uint8_t, kPcpRequestBytes> request{};
  request[0] = kPcpVersion;
  request[1] = kPcpMapRequest;
  put32(&request[4], static_cast<uint32_t>(leaseSeconds));
  // PCP has a single 16-byte address field, so an IPv4 client goes in its mapped form.
  const auto client16 = ipTo16(client.ipBytes());
  std::memcpy(&request[8], client16.data(), 16);
  std::memcpy(&request[24], nonce.data(), kPcpNonceBytes);
  // PCP names the transport by IP protocol number, 17 for UDP and 6 for TCP, unlike the NAT-PMP
  // opcodes.
  request[36] = protocol.value == 1 ? 17 : 6;
  put16(&request[40], internalPort);
  put16(&request[42], internalPort);
  return request;  // 44..59, the suggested external address, stays zero
}

base::Result<Result> decodePcpMap(std::span<const uint8_t> answer, const Nonce& nonce) {
  if (answer.size() < kPcpRequestBytes || answer[0] != kPcpVersion || answer[1] != kPcpMapAnswer) {
    return base::fail("not a PCP MAP response");
  }
  if (answer[3] != 0) return base::fail(base::format("PCP result code %d", static_cast<int>(answer[3])));
  // The gateway echoes the nonce; a different one means the answer belongs to some other request.
  if (std::memcmp(&answer[24], nonce.data(), kPcpNonceBytes) != 0) return base::fail("PCP nonce mismatch");
  const int port = get16(&answer[42]);
  if (port == 0) return base::fail("PCP external port 0");
  Result result;
  result.ExternalPort = port;
  // Unmapping turns the 16-byte form of an IPv4 address back into plain IPv4. An all-zero address,
  // mapped or not, leaves ExternalIP unset while the port is still returned.
  const base::net::Address assigned = base::net::Address::fromBytes(answer.subspan(44, 16), 0).unmapped();
  if (!assigned.isUnspecified()) result.ExternalIP = assigned;
  return result;
}

base::Result<int> natpmpMap(const base::net::Address& gateway, Proto protocol, int internalPort, int leaseSeconds,
                            const Exchange& exchange) {
  ZVN_TRY(auto socket, dialGateway(gateway));
  const auto request = natpmpMapRequest(protocol, internalPort, leaseSeconds);
  std::array<uint8_t, kNatpmpMapAnswerBytes> answer{};
  ZVN_TRY(const size_t size, exchangeWith(*socket, request, answer, exchange));
  // Only the received bytes are passed on. The buffer starts as zeros, so the whole of it would
  // hide a short datagram from the decoder's length test.
  return decodeNatpmpMap(std::span(answer).first(size), natpmpOpcode(protocol));
}

base::Result<base::net::Address> natpmpExternalIP(const base::net::Address& gateway, const Exchange& exchange) {
  ZVN_TRY(auto socket, dialGateway(gateway));
  const std::array<uint8_t, 2> request{kNatpmpVersion, 0};
  std::array<uint8_t, kNatpmpAddressAnswerBytes> answer{};
  ZVN_TRY(const size_t size, exchangeWith(*socket, request, answer, exchange));
  return decodeNatpmpAddress(std::span(answer).first(size));
}

base::Result<Result> pcpMap(const base::net::Address& gateway, Proto protocol, int internalPort, int leaseSeconds,
                            const Exchange& exchange, const base::RandomSource& random) {
  ZVN_TRY(auto socket, dialGateway(gateway));
  // The request must carry the address the gateway sees as its sender. That is known only once the
  // socket is connected, so dialling comes before encoding.
  const base::net::Address local = socket->localAddress();
  if (!local.valid()) return base::fail("no local address toward gateway");
  ZVN_TRY(const std::string drawn, random(kPcpNonceBytes));
  // The copy below reads exactly kPcpNonceBytes from the string, so its length must be checked
  // first.
  if (drawn.size() != kPcpNonceBytes) return base::fail("random source gave a short nonce");
  Nonce nonce{};
  std::memcpy(nonce.data(), drawn.data(), kPcpNonceBytes);
  const auto request = pcpMapRequest(protocol, internalPort, leaseSeconds, local, nonce);
  std::vector<uint8_t> answer(kPcpAnswerBytes);
  ZVN_TRY(const size_t size, exchangeWith(*socket, request, answer, exchange));
  return decodePcpMap(std::span(answer).first(size), nonce);
}

}  // namespace portmap
