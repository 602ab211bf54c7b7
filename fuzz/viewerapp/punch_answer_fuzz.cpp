// What the relay sends while a punch check waits for the host: the first byte picks a text or a
// binary message, the rest is its payload. Properties: never crash; a binary message is always
// skipped; every endpoint of an answer is a valid address with a port that parses from its text.
#include <cstdint>
#include <cstdlib>

#include "viewerapp/session/nettest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ws::Message message;
  message.opcode = (data[0] & 1) != 0 ? ws::kBinary : ws::kText;
  message.payload.assign(data + 1, data + size);
  const viewerapp::punchWait wait = viewerapp::readPunchReply(message);
  if (message.opcode == ws::kBinary && wait.kind != viewerapp::punchWait::Kind::Skip) std::abort();
  for (const auto& endpoint : wait.endpoints) {
    if (!endpoint.valid()) std::abort();
    auto again = base::net::Address::parse(endpoint.toString());
    if (!again || *again != endpoint) std::abort();
  }
  return 0;
}
