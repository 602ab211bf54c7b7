// Feeds the SSDP answer reader any datagram: the LOCATION it finds holds no line end and no
// surrounding blanks, and one the filter accepts is a plain http URL on the sender's own address.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "portmap/upnp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const std::string location = portmap::ssdpHeader(answer, "LOCATION");
  if (location.find("\r\n") != std::string::npos) std::abort();
  if (base::trimSpace(location) != location) std::abort();
  static const auto router = base::net::Address::parseIp("192.168.1.1").value();
  static const auto loopback = base::net::Address::parseIp("127.0.0.1").value();
  for (const auto& [source, policy] : {std::pair{router, portmap::AddressPolicy::Production},
                                       std::pair{loopback, portmap::AddressPolicy::AdmitLoopbackForTests},
                                       std::pair{loopback, portmap::AddressPolicy::Production}}) {
    if (!portmap::locationAccepted(location, source, policy)) continue;
    if (source == loopback && policy == portmap::AddressPolicy::Production) std::abort();
    auto parts = portmap::parseUrl(location);
    if (!parts || parts->scheme != "http") std::abort();
    auto host = base::net::Address::parseIp(parts->host);
    if (!host || !host->sameIp(source) || portmap::GloballyRoutable(*host)) std::abort();
    for (const char c : location) {
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) std::abort();
    }
  }
  return 0;
}
