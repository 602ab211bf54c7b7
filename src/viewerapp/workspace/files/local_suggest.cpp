#include "viewerapp/workspace/files/local_suggest.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/text.h"

namespace viewerapp {

namespace {

namespace fs = std::filesystem;

// A path cleaned as a path join cleans it: "." and ".." resolved lexically, no trailing
// separator (but the root), "." for nothing.
std::string cleanPath(const std::string& path) {
  if (path.empty()) return ".";
  std::string out = fs::path(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  return cleanPath(folder + "/" + name);
}

// The folder part of a path: everything before its last separator ("." when there is none).
std::string parentOf(std::string_view text) {
  const size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return cleanPath(std::string(text.substr(0, slash + 1)));
}

std::string lastElement(std::string_view text) {
  const size_t slash = text.rfind('/');
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

}  // namespace

std::vector<std::string> computeLocalSuggest(std::string_view typed) {
  const std::string_view text = base::trimSpace(typed);
  if (text.empty()) return {};

  std::string folder;
  std::string prefix;
  if (text.back() == '/' || text.back() == '\\') {
    folder = std::string(text);
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  } else {
    folder = parentOf(text);
    prefix = base::toLowerAscii(lastElement(text));
  }
  if (folder.empty()) return {};

  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return {};
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return {};
    // The entry's own type: a link to a folder is not offered, as the listing reports it.
    std::error_code typeError;
    const fs::file_status status = it->symlink_status(typeError);
    if (typeError || status.type() != fs::file_type::directory) continue;
    std::string name = it->path().filename().string();
    if (base::startsWith(base::toLowerAscii(name), prefix)) names.push_back(std::move(name));
  }
  if (error) return {};
  std::sort(names.begin(), names.end());

  std::vector<std::string> out;
  for (const std::string& name : names) {
    if (out.size() == kMaxLocalSuggestions) break;
    out.push_back(joinPath(folder, name));
  }
  if (out.size() == 1 && base::equalFoldAscii(out.front(), text)) return {};
  return out;
}

}  // namespace viewerapp
