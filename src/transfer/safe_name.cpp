// SafeBaseName: a name from another machine made into one harmless path element.
#include <algorithm>

#include "base/text.h"
#include "base/text_controls.h"
#include "transfer/transfer.h"

namespace transfer {

bool isRefusedName(std::string_view name) { return base::unfitName(name); }

std::string SafeBaseName(std::string_view name, std::string_view fallback) {
  std::string slashed(name);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // The view points into slashed and is only ever cut shorter: "a\b\" becomes "a/b/", then "a/b",
  // then "b".
  std::string_view last = slashed;
  while (!last.empty() && last.back() == '/') last.remove_suffix(1);
  if (const size_t slash = last.rfind('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
  last = base::trimSpace(last);
  // Tested after the trim, so "a/ .. " ends as ".." here and gives the fallback, which is itself
  // returned unchecked.
  if (last.empty() || last == "." || last == ".." || isRefusedName(last)) return std::string(fallback);
  return std::string(last);
}

}  // namespace transfer
