// A host's "/healthz" body and the row the connection test makes of it. Properties: never crash;
// a decoded answer's version shows in the passing row as " · host v" and the version, and an
// answer that does not decode gives a passing row without it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "viewerapp/session/nettest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  viewerapp::healthProbe probe;
  probe.elapsedMs = 7;
  probe.info = viewerapp::decodeHealth(body).value_or(viewerapp::healthInfo{});
  const viewerapp::diagLine row = viewerapp::probeRow({"Direct · LAN", "10.0.0.5", 9150}, probe);
  if (!row.OK) std::abort();
  const std::string plain = "10.0.0.5:9150 — reachable in 7ms";
  const std::string want = probe.info->Version.empty() ? plain : plain + " · host v" + probe.info->Version;
  if (row.Detail != want) std::abort();
  return 0;
}
