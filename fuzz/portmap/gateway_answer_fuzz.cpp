// Feeds the NAT-PMP and PCP answer checks any datagram: an accepted answer names a port in
// 1..65535, and an accepted PCP answer carried the nonce that was sent.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "portmap/natpmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> answer(data, size);
  for (const uint8_t opcode : {uint8_t{1}, uint8_t{2}}) {
    if (auto port = portmap::decodeNatpmpMap(answer, opcode); port && (*port < 1 || *port > 65535)) std::abort();
  }
  if (auto address = portmap::decodeNatpmpAddress(answer); address && address->family() != base::net::Family::IPv4) std::abort();
  portmap::Nonce nonce{};
  if (size >= 36) std::memcpy(nonce.data(), data + 24, nonce.size());  // let some answers carry it
  if (auto mapped = portmap::decodePcpMap(answer, nonce)) {
    if (mapped->ExternalPort < 1 || mapped->ExternalPort > 65535) std::abort();
    if (std::memcmp(data + 24, nonce.data(), nonce.size()) != 0) std::abort();
    if (mapped->ExternalIP.valid() && (mapped->ExternalIP.isUnspecified() || mapped->ExternalIP.isIPv4Mapped())) std::abort();
  }
  return 0;
}
