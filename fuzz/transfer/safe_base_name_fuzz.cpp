// SafeBaseName of an arbitrary name from the host. Properties: never crash; the result is the
// fallback, or one path element that is not empty, ".", "..", holds no separator, no NUL and no
// control character, has no white space at its ends and is taken from the end of the name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "transfer/transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kFallback = "download.bin";
  const std::string safe = transfer::SafeBaseName(name, kFallback);
  if (safe == kFallback) return 0;
  if (safe.empty() || safe == "." || safe == "..") std::abort();
  if (safe.find_first_of("/\\") != std::string::npos) std::abort();
  for (size_t i = 0; i < safe.size(); ++i) {
    const auto byte = static_cast<unsigned char>(safe[i]);
    if (byte < 0x20 || byte == 0x7F) std::abort();
    const auto next = i + 1 < safe.size() ? static_cast<unsigned char>(safe[i + 1]) : 0;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) std::abort();  // a C1 control
  }
  if (base::trimSpace(safe) != safe) std::abort();
  if (name.find(safe) == std::string_view::npos) std::abort();
  return 0;
}
