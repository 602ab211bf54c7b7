// Lexical work on local paths (no file-system access).
#include <vector>

#include "transfer/transfer.h"

namespace transfer {

// Keeps a stack of elements in which ".." removes the one before it: "/a/./b//../c" becomes
// "/a/c", while "a/.." leaves nothing and becomes ".".
std::string cleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> kept;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // A kept ".." must not be cancelled by the next one: "../.." stays as it is.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);  // a relative path may climb above its start
      }
      continue;  // above the root is the root
    }
    kept.push_back(element);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out.empty() ? "." : out;
}

// A trailing slash counts as a separator, so "/a/b/" gives "/a/b"; clean the path first to get
// "/a".
std::string parentDir(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Keeping the slash makes the parent of "/a" come out as "/" and not ".".
  return cleanPath(path.substr(0, slash + 1));
}

bool isFSRoot(std::string_view localPath) {
  const std::string cleaned = cleanPath(localPath);
  // Cleaning first lets "//" or "/.." compare as "/", which is its own parent.
  return parentDir(cleaned) == cleaned;
}

}  // namespace transfer
