// Feeds the control message decoder arbitrary text. Whatever it accepts must survive a trip
// through the encoder unchanged, and encoding must be stable.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wire/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto msg = wire::decodeMsg(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!msg) return 0;
  const std::string text = wire::encode(*msg);
  auto again = wire::decodeMsg(text);
  if (!again || !(*again == *msg) || wire::encode(*again) != text) std::abort();
  return 0;
}
