/*
 * Works on remote paths as plain text, without asking the host. Joining and finding a parent both
 * rely on remoteSep to choose one separator. splitPathAny instead accepts either: for "/srv/a\b"
 * it gives folder "/srv/a", where parentOfRemotePath gives "/srv".
 */
#include "viewerapp/files/remote_paths.h"

namespace viewerapp {
namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isDrivePath(std::string_view path) {
  return (path.size() == 2 || (path.size() == 3 && path[2] == '\\')) && isLetter(path[0]) && path[1] == ':';
}

}  // namespace

char remoteSep(std::string_view path) {
  // "C:" holds no separator to judge by, so drive paths are tested by shape.
  if (isDrivePath(path) || path.starts_with("\\\\")) return '\\';
  // A mixed path falls through to "/", since a POSIX name may contain a backslash.
  if (path.find('\\') != std::string_view::npos && path.find('/') == std::string_view::npos) return '\\';
  return '/';
}

std::string remoteJoin(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (folder.back() != '/' && folder.back() != '\\') out += remoteSep(folder);
  out += name;
  return out;
}

std::string parentOfRemotePath(std::string_view path) {
  const char sep = remoteSep(path);
  std::string_view trimmed = path;
  while (!trimmed.empty() && trimmed.back() == sep) trimmed.remove_suffix(1);
  const size_t cut = trimmed.rfind(sep);
  // "/" is trimmed to nothing and "C:\" to "C:", so both end here.
  if (cut == std::string_view::npos) return "";
  if (cut == 0) return sep == '/' ? "/" : "";
  std::string parent(trimmed.substr(0, cut));
  // For "C:\Users" the cut at 2 leaves "C:", which needs its backslash back to name the root.
  if (sep == '\\' && trimmed[cut - 1] == ':') parent += '\\';  // the drive root, such as C:\ ...
  return parent != path ? parent : "";
}

typedPath splitPathAny(std::string_view text) {
  const size_t cut = text.find_last_of("/\\");
  if (cut == std::string_view::npos) return {.dir = "", .tail = std::string(text), .sep = '/'};
  typedPath out{.tail = std::string(text.substr(cut + 1)), .sep = text[cut]};
  if (cut == 0) {
    out.dir = std::string(1, out.sep);
  } else {
    out.dir = std::string(text.substr(0, cut));
    if (text[cut - 1] == ':') out.dir += out.sep;  // a drive root, such as C:\ ...
  }
  return out;
}

}  // namespace viewerapp
