// Feeds the SOAP answer readers any body: a fault text is a UPnP error or at most 200 bytes of
// the body, and an external address that decodes is a valid address in its plain form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "portmap/upnp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::string fault = portmap::upnpFaultText(body);
  if (fault.rfind("UPnP error ", 0) != 0 && fault.size() > portmap::kFaultTextBytes) std::abort();
  auto address = portmap::decodeExternalIP(body);
  if (address && (!address->valid() || address->isIPv4Mapped())) std::abort();
  if (!address && address.error().text().empty()) std::abort();
  return 0;
}
