#include "viewerapp/files/crumbs.h"

#include <utility>

#include "base/text.h"

namespace viewerapp {

namespace {

constexpr std::string_view kShareStart = "\\\\";

// Grows the crumbs level by level while keeping only the first one and the deepest levels: the
// running path is kept whole once, and copied into a crumb only when that crumb is kept.
class crumbTrail {
 public:
  explicit crumbTrail(size_t levels) : skipBefore_(levels > kMaxCrumbs ? levels - (kMaxCrumbs - 1) : 0) {}

  // A level whose path is the running path after `extend` was appended.
  void add(std::string_view name, std::string_view extend) {
    running_.append(extend);
    const size_t level = level_++;
    if (level != 0 && level < skipBefore_) return;
    out_.push_back({std::string(name), running_});
  }
  const std::string& running() const { return running_; }
  std::vector<crumb> take() { return std::move(out_); }

 private:
  size_t skipBefore_;
  size_t level_ = 0;
  std::string running_;
  std::vector<crumb> out_;
};

std::vector<crumb> shareCrumbs(std::string_view path) {
  const std::vector<std::string_view> parts = splitNonEmpty(path.substr(kShareStart.size()), "\\");
  if (parts.empty()) return {{std::string(path), std::string(path)}};
  if (parts.size() == 1) {
    const std::string whole = std::string(kShareStart) + std::string(parts[0]);
    return {{whole, whole}};
  }
  // The server and the share make one level: neither alone is a folder one can list.
  crumbTrail trail(parts.size() - 1);
  const std::string root = std::string(kShareStart) + std::string(parts[0]) + "\\" + std::string(parts[1]);
  trail.add(root, root);
  for (size_t i = 2; i < parts.size(); ++i) trail.add(parts[i], "\\" + std::string(parts[i]));
  return trail.take();
}

std::vector<crumb> slashRootCrumbs(std::string_view path) {
  const std::vector<std::string_view> parts = splitNonEmpty(path, "/");
  crumbTrail trail(parts.size() + 1);
  trail.add("/", "/");
  // The root already ends in "/": the first folder is "/" + name, the ones below add "/" + name.
  for (size_t i = 0; i < parts.size(); ++i) trail.add(parts[i], (i == 0 ? "" : "/") + std::string(parts[i]));
  return trail.take();
}

std::vector<crumb> separatedCrumbs(std::string_view path, std::string_view sep) {
  const std::vector<std::string_view> parts = splitNonEmpty(path, sep);
  if (parts.empty()) return {{std::string(path), std::string(path)}};
  crumbTrail trail(parts.size());
  // A drive letter alone ("C:") means the drive's root, "C:" + sep.
  const std::string_view first = parts[0];
  trail.add(first, first.ends_with(':') ? std::string(first) + std::string(sep) : std::string(first));
  for (size_t i = 1; i < parts.size(); ++i) {
    const bool joined = trail.running().ends_with(sep);
    trail.add(parts[i], joined ? std::string(parts[i]) : std::string(sep) + std::string(parts[i]));
  }
  return trail.take();
}

}  // namespace

std::vector<std::string_view> splitNonEmpty(std::string_view text, std::string_view sep) {
  std::vector<std::string_view> out;
  if (sep.empty()) {
    if (!text.empty()) out.push_back(text);
    return out;
  }
  size_t start = 0;
  while (start <= text.size()) {
    const size_t at = text.find(sep, start);
    const size_t end = at == std::string_view::npos ? text.size() : at;
    if (end > start) out.push_back(text.substr(start, end - start));
    if (at == std::string_view::npos) break;
    start = at + sep.size();
  }
  return out;
}

std::vector<crumb> splitCrumbs(std::string_view path, std::string_view sep) {
  path = base::trimSpace(path);
  if (path.empty() || path.size() > kMaxCrumbPathBytes) return {};
  if (sep.empty()) sep = "/";
  if (path.starts_with(kShareStart)) return shareCrumbs(path);
  if (sep == "/" && path.starts_with('/')) return slashRootCrumbs(path);
  return separatedCrumbs(path, sep);
}

}  // namespace viewerapp
