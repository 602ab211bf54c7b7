// ListDir and countChildren: one local folder in the host's entry form.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/format.h"
#include "base/syserror.h"
#include "base/text.h"
#include "transfer/transfer.h"

namespace transfer {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Every name in an open folder but "." and "..", in the order the file system gives them.
base::Result<std::vector<std::string>> readNames(DIR* dir, const std::string& path) {
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return base::fail(base::errnoError(base::format("readdir %s", path), errno));
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
}

std::string childPath(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// The number of names inside a folder; 0 when it cannot be opened or read.
int64_t namesInside(const std::string& path) {
  DirHandle dir(::opendir(path.c_str()));
  if (!dir) return 0;
  auto names = readNames(dir.get(), path);
  return names ? static_cast<int64_t>(names->size()) : 0;
}

}  // namespace

void countChildren(const std::string& folder, std::vector<wire::DirEntry>& entries, const listOptions& options) {
  base::Clock& clock = options.clock != nullptr ? *options.clock : base::systemClock();
  const base::SteadyTime deadline = clock.now() + options.countBudget;
  std::vector<int64_t> counts(entries.size(), 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].IsDir) continue;
    if (clock.now() > deadline) return;  // some would stay uncounted: none get a count
    counts[i] = namesInside(childPath(folder, entries[i].Name));
  }
  for (size_t i = 0; i < entries.size(); ++i) entries[i].Items = counts[i];
}

dirListing ListDir(std::string_view path, const listOptions& options) {
  if (path.empty()) return {"", std::vector<wire::DirEntry>{wire::DirEntry{.Name = "/", .IsDir = true}}};
  dirListing out{cleanPath(path), std::vector<wire::DirEntry>{}};

  DirHandle dir(::opendir(out.path.c_str()));
  if (!dir) {
    out.entries = base::fail(base::errnoError(base::format("open %s", out.path), errno));
    return out;
  }
  auto names = readNames(dir.get(), out.path);
  if (!names) {
    out.entries = base::fail(names.error());
    return out;
  }

  std::vector<wire::DirEntry> entries;
  entries.reserve(names->size());
  const int fd = ::dirfd(dir.get());
  for (std::string& name : *names) {
    struct stat info {};
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    wire::DirEntry entry;
    entry.IsDir = S_ISDIR(info.st_mode);  // a symbolic link is never a folder here
    entry.Size = static_cast<int64_t>(info.st_size);
    entry.Mtime = static_cast<int64_t>(info.st_mtim.tv_sec);
    entry.Hidden = name.starts_with('.');
    entry.Name = std::move(name);
    entries.push_back(std::move(entry));
  }
  dir.reset();

  countChildren(out.path, entries, options);

  std::vector<std::pair<std::string, size_t>> keys;  // lower-cased name, index
  keys.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) keys.emplace_back(base::toLowerAscii(entries[i].Name), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    const wire::DirEntry& x = entries[a.second];
    const wire::DirEntry& y = entries[b.second];
    if (x.IsDir != y.IsDir) return x.IsDir;
    if (a.first != b.first) return a.first < b.first;
    return x.Name < y.Name;  // equal keys in a fixed order, so a listing never reshuffles
  });
  std::vector<wire::DirEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& key : keys) sorted.push_back(std::move(entries[key.second]));
  out.entries = std::move(sorted);
  return out;
}

}  // namespace transfer
