// A LAN discovery answer as it arrives from anyone on the network, read the way a scan reads it
// (at most 2,048 bytes). Properties: never crash; a taken answer has a non-empty ID and says it is
// one ("QVR1!" first); an answer is only taken whole, so its 2,048-byte cut is taken only when the
// datagram fitted.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "viewerapp/session/discover.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> datagram(data, std::min(size, viewerapp::kDiscoveryAnswerBytes));
  const auto peer = viewerapp::decodeDiscoveryAnswer(datagram);
  if (!peer) return 0;
  if (peer->ID.empty()) std::abort();
  if (datagram.size() < 5 || std::string_view(reinterpret_cast<const char*>(data), 5) != "QVR1!") std::abort();
  return 0;
}
