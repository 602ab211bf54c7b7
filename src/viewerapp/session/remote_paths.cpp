/*
 * Finds a parent folder by text alone, taking either slash as a separator.
 */
#include "viewerapp/session/remote_paths.h"

namespace viewerapp {

std::string parentOfRemotePath(std::string_view path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
    if (path.size() == 3 && path[1] == ':') break;  // "C:\" is a root
    path.remove_suffix(1);
  }
  const size_t cut = path.find_last_of("/\\");
  // "C:\" keeps its separator, so cut + 1 equals its size: like a bare name, it has no parent.
  if (cut == std::string_view::npos || cut + 1 == path.size()) return "";
  if (cut == 0) return std::string(path.substr(0, 1));             // "/home" → "/"
  if (cut == 2 && path[1] == ':') return std::string(path.substr(0, 3));  // "C:\Users" → "C:\"
  return std::string(path.substr(0, cut));
}

}  // namespace viewerapp
