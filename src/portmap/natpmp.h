// The NAT-PMP and PCP clients of portmap: one request over a UDP socket connected to a guessed
// gateway's port 5351, resent up to three times, each answer checked field by field before any
// of it is used. The gateway is not learnt from the routing table but guessed: .1 and .254 of
// each private IPv4 network of this machine. The encoders and decoders are free functions so
// that tests and fuzzers reach them without a socket.
// Threads: no shared state; each exchange owns its socket.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/net/address.h"
#include "base/random.h"
#include "base/result.h"
#include "lanaddr/lanaddr.h"
#include "portmap/portmap.h"

namespace portmap {

inline constexpr size_t kNatpmpRequestBytes = 12;
inline constexpr size_t kNatpmpMapAnswerBytes = 16;
inline constexpr size_t kNatpmpAddressAnswerBytes = 12;
inline constexpr size_t kPcpRequestBytes = 60;
inline constexpr size_t kPcpAnswerBytes = 1100;
inline constexpr size_t kPcpNonceBytes = 12;

using Nonce = std::array<uint8_t, kPcpNonceBytes>;

// .1 and .254 of the first three bytes of each private IPv4 network of an interface that is up
// and not loopback, in the interfaces' order, each once.
std::vector<base::net::Address> natpmpGateways(const lanaddr::InterfaceList& interfaces = lanaddr::systemInterfaces());

// The 16-byte address form: IPv4 (or IPv4-mapped) as ::ffff:a.b.c.d, other 16-byte addresses
// unchanged, anything else zeros.
std::array<uint8_t, 16> ipTo16(std::span<const uint8_t> ip);

uint8_t natpmpOpcode(Proto protocol);  // 1 UDP, 2 TCP
std::array<uint8_t, kNatpmpRequestBytes> natpmpMapRequest(Proto protocol, int internalPort, int leaseSeconds);
// The mapped external port of a mapping answer.
base::Result<int> decodeNatpmpMap(std::span<const uint8_t> answer, uint8_t requestOpcode);
base::Result<base::net::Address> decodeNatpmpAddress(std::span<const uint8_t> answer);

std::array<uint8_t, kPcpRequestBytes> pcpMapRequest(Proto protocol, int internalPort, int leaseSeconds,
                                                    const base::net::Address& client, const Nonce& nonce);
base::Result<Result> decodePcpMap(std::span<const uint8_t> answer, const Nonce& nonce);

struct Exchange {
  base::Duration readTimeout = kGatewayReadTimeout;
  int tries = kGatewayTries;
};

// One exchange each, with `gateway` carrying the port to send to.
base::Result<int> natpmpMap(const base::net::Address& gateway, Proto protocol, int internalPort, int leaseSeconds,
                            const Exchange& exchange = {});
base::Result<base::net::Address> natpmpExternalIP(const base::net::Address& gateway, const Exchange& exchange = {});
base::Result<Result> pcpMap(const base::net::Address& gateway, Proto protocol, int internalPort, int leaseSeconds,
                            const Exchange& exchange = {}, const base::RandomSource& random = base::randomBytes);

}  // namespace portmap
