// SafeBaseName: a name from another machine made into one harmless path element.
#include <algorithm>

#include "base/text.h"
#include "transfer/transfer.h"

namespace transfer {
namespace {

// C0 controls (NUL among them), DEL, and C1 controls as UTF-8 (U+0080..U+009F: C2 80..C2 9F).
bool holdsControl(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

std::string SafeBaseName(std::string_view name, std::string_view fallback) {
  std::string slashed(name);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::string_view last = slashed;
  while (!last.empty() && last.back() == '/') last.remove_suffix(1);
  if (const size_t slash = last.rfind('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
  last = base::trimSpace(last);
  if (last.empty() || last == "." || last == ".." || holdsControl(last)) return std::string(fallback);
  return std::string(last);
}

}  // namespace transfer
