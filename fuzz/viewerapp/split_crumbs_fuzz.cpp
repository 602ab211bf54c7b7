// Breadcrumbs of an arbitrary path; the first byte is the separator ("/" or "\"; any other byte: none).
// Properties: never crash; no crumb has an empty name; each crumb's path begins with the path of
// the one before it and is longer; a bar never holds more than kMaxCrumbs.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "viewerapp/files/crumbs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view sep = data[0] == '/' ? "/" : data[0] == '\\' ? "\\" : "";
  const std::string_view path(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto crumbs = viewerapp::splitCrumbs(path, sep);
  if (crumbs.size() > viewerapp::kMaxCrumbs) std::abort();
  for (size_t i = 0; i < crumbs.size(); ++i) {
    if (crumbs[i].Name.empty() || crumbs[i].Path.empty()) std::abort();
    if (i == 0) continue;
    const std::string& before = crumbs[i - 1].Path;
    if (!crumbs[i].Path.starts_with(before) || crumbs[i].Path.size() <= before.size()) std::abort();
  }
  return 0;
}
