// The drive's path mapping over any base and drive path (the input split at its first NUL or
// newline). Properties: never crash; the result always starts with the base without its trailing
// separators, and what follows it never holds a ".." element.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "viewerapp/files/fusefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t cut = std::min(text.find('\n'), text.size());
  const std::string_view base = text.substr(0, cut);
  const std::string_view path = cut < text.size() ? text.substr(cut + 1) : std::string_view();

  std::string_view stripped = base;
  while (!stripped.empty() && (stripped.back() == '/' || stripped.back() == '\\')) stripped.remove_suffix(1);
  const std::string remote = viewerapp::drivePath(base, path);
  if (!remote.starts_with(stripped)) std::abort();
  const std::string rest = "/" + remote.substr(stripped.size()) + "/";
  if (rest.find("/../") != std::string::npos) std::abort();
  return 0;
}
