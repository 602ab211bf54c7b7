// Feeds the reflector answer parser any datagram: it never reads past the first 512 bytes, takes
// only the exact prefix, and an address it returns prints back to a text that parses to itself.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "punch/packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> datagram(data, size);
  const auto answer = punch::parseReflectorAnswer(datagram);
  const bool prefixed = size > punch::kAnswerPrefix.size() &&
                        std::string_view(reinterpret_cast<const char*>(data), punch::kAnswerPrefix.size()) == punch::kAnswerPrefix;
  if (answer.has_value() != prefixed) std::abort();
  // Bytes past 512 never change the outcome.
  if (size > punch::kReadBuffer) {
    const auto cut = punch::parseReflectorAnswer(datagram.first(punch::kReadBuffer));
    if (cut.has_value() != answer.has_value()) std::abort();
    if (cut && cut->has_value() != answer->has_value()) std::abort();
    if (cut && *cut && **cut != **answer) std::abort();
  }
  if (answer && *answer) {
    auto again = base::net::Address::parse((*answer)->toString());
    if (!again || *again != **answer) std::abort();
  }
  return 0;
}
