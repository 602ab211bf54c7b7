// Feeds the control message decoder arbitrary text. Whatever it accepts must survive a trip
// through the encoder unchanged (but for DataError, which is never sent, with "data" then left
// out), and encoding must be stable.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wire/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto msg = wire::decodeMsg(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!msg) return 0;
  if (!msg->DataError.empty() && !msg->Data.empty()) std::abort();
  wire::Msg sent = *msg;
  sent.DataError.clear();
  const std::string text = wire::encode(sent);
  auto again = wire::decodeMsg(text);
  if (!again || !(*again == sent) || wire::encode(*again) != text) std::abort();
  return 0;
}
