// Feeds the device description reader any document: a service it picks has a type that may be
// sent back in a SOAP header and a control URL that parses.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "portmap/upnp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  auto found = portmap::parseDescription(xml, "http://192.168.1.1:5000/igd/desc.xml");
  if (!found) return 0;
  if (!portmap::serviceTypeAccepted(found->serviceType)) std::abort();
  if (found->serviceType.find("WANIPConnection") == std::string::npos &&
      found->serviceType.find("WANPPPConnection") == std::string::npos)
    std::abort();
  if (!portmap::parseUrl(found->controlURL)) std::abort();
  return 0;
}
