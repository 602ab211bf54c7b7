// Redaction of arbitrary log text. Properties: never crash; splitting into words drops only white
// space, never an ASCII letter, digit or sign; when no word needs replacing the text comes back
// byte for byte; redaction is idempotent (a second pass changes nothing); a copied line never
// grows past the cut.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "dbg/redact.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool asciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// ASCII bytes other than white space: words must keep every one of them.
size_t visibleAscii(std::string_view text) {
  size_t count = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 && !asciiSpace(byte)) ++count;
  }
  return count;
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
  size_t kept = 0;
  for (std::string_view word : base::fields(text)) kept += visibleAscii(word);
  check(kept == visibleAscii(text));

  const std::string redacted = dbg::Redact(text);
  if (!needsRedaction(text)) check(redacted == text);
  check(dbg::Redact(redacted) == redacted);

  const std::string masked = dbg::maskAddresses(redacted);
  check(dbg::maskAddresses(masked) == masked);

  const std::string teed = dbg::redactForTee(dbg::trimLogStamp(text));
  check(teed.size() <= dbg::kTeeLineLimit + 64);
  return 0;
}
