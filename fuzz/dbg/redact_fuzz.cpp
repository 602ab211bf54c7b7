// Redaction of arbitrary log text. Properties: never crash; when no word needs replacing the text
// comes back byte for byte; redaction is idempotent; a copied line never grows past the cut.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "dbg/redact.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool needsRedaction(std::string_view text) {
  for (std::string_view word : base::fields(text)) {
    if (word.find_first_of("/\\") != std::string_view::npos) return true;
    if (dbg::fileNameReplacement(word)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string redacted = dbg::Redact(text);
  if (!needsRedaction(text)) check(redacted == text);
  check(dbg::Redact(redacted) == redacted);

  const std::string masked = dbg::maskAddresses(redacted);
  check(dbg::maskAddresses(masked) == masked);

  const std::string teed = dbg::redactForTee(dbg::trimLogStamp(text));
  check(teed.size() <= dbg::kTeeLineLimit + 64);
  return 0;
}
