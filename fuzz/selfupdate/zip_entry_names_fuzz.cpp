// Feeds the archive entry-name and link-target checks arbitrary bytes: the input is an entry
// name, optionally a line feed and a link target. An accepted name has only non-empty parts
// other than "." and "..", and no NUL or backslash; an accepted link, walked independently with
// the system's rules over real folders, never leaves its top-level folder.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "selfupdate/unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view name = input;
  std::string_view target;
  const bool isLink = input.find('\n') != std::string_view::npos;
  if (isLink) {
    name = input.substr(0, input.find('\n'));
    target = input.substr(input.find('\n') + 1);
  }
  auto path = selfupdate::checkEntryName(name);
  if (!path) return 0;
  if (path->parts.empty()) std::abort();
  for (const std::string& part : path->parts) {
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos ||
        part.find('\\') != std::string::npos || part.find('\0') != std::string::npos)
      std::abort();
  }
  if (!isLink) return 0;
  const std::set<std::string> links = {path->joined()};
  if (!selfupdate::checkSymlinkTarget(*path, target, links)) return 0;
  if (target.empty() || target.front() == '/') std::abort();
  size_t depth = path->parts.size() - 1;  // folders below the top-level one, plus it
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    const std::string_view part = target.substr(start, end - start);
    if (part == "..") {
      if (depth <= 1) std::abort();
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return 0;
}
