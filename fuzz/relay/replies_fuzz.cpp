// Feeds arbitrary bytes, as a relay's text message, to every reply decoder of the viewer. Nothing
// may crash, and the caps on address lists must hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "relay/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto reply = relay::decodeReply(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reply) return 0;
  if (auto found = relay::decodeCandidates(*reply)) {
    if (found->LAN.size() > relay::kMaxListedAddresses || found->IP6.size() > relay::kMaxListedAddresses)
      __builtin_trap();
    if (found->Port < 0 || found->Port > 65535 || found->Mapped < 0 || found->Mapped > 65535) __builtin_trap();
  }
  (void)relay::decodeProbeOnline(*reply);
  (void)relay::decodeProbeMap(*reply);
  if (auto presence = relay::decodePresence(*reply)) {
    if (!presence->id.empty() && !presence->whole.empty()) __builtin_trap();
  }
  (void)relay::decodeErrorMessage(*reply);
  if (auto answer = relay::decodePunchAnswer(*reply)) {
    if (answer->eps.size() > relay::kMaxListedAddresses) __builtin_trap();
  }
  return 0;
}
