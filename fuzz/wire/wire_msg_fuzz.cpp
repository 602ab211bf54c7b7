// Feeds the control message decoder arbitrary text. Whatever it accepts must survive a trip
// through the encoder unchanged (but for DataError, which is never sent, with "data" then left
// out), encoding must be stable, and the streaming decoder must agree with the tree decoder
// (fromJson over a parsed document) on what it accepts and what it makes of it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "wire/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto msg = wire::decodeMsg(text);

  if (auto parsed = base::parseJson(text); parsed && parsed->is_object()) {
    auto tree = wire::fromJson<wire::Msg>(*parsed);
    if (msg.has_value() != tree.has_value()) std::abort();
    if (msg && !(*msg == *tree)) std::abort();
    if (!msg && msg.error().text() != tree.error().text()) std::abort();
  } else if (parsed && msg) {
    std::abort();  // not an object, yet taken
  }

  if (!msg) return 0;
  if (!msg->DataError.empty() && !msg->Data.empty()) std::abort();
  wire::Msg sent = *msg;
  sent.DataError.clear();
  const std::string encoded = wire::encode(sent);
  auto again = wire::decodeMsg(encoded);
  if (!again || !(*again == sent) || wire::encode(*again) != encoded) std::abort();
  return 0;
}
