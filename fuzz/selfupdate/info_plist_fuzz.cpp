// Feeds the Info.plist reader arbitrary bytes: it never crashes, refuses binary property
// lists, and an identifier it returns carries no surrounding white space.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "selfupdate/bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto identifier = selfupdate::readBundleIdentifier(text);
  if (!identifier) return 0;
  if (text.rfind("bplist", 0) == 0) std::abort();
  const std::string& id = *identifier;
  if (!id.empty() && (id.front() == ' ' || id.back() == ' ' || id.front() == '\n' || id.back() == '\n')) std::abort();
  return 0;
}
