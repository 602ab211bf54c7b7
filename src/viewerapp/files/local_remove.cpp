#include "viewerapp/files/local_remove.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/syserror.h"

namespace viewerapp {

const base::Error kHoldsMountedDrive{"files: holds a mounted drive"};
const base::Error kNestsTooDeep{"files: folders nest too deep to delete"};

namespace {

class ownedFd {
 public:
  explicit ownedFd(int fd) : fd_(fd) {}
  ~ownedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ownedFd(const ownedFd&) = delete;
  ownedFd& operator=(const ownedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

base::Error failure(const std::string& path, int errnum) {
  return base::errnoError(base::format("remove %s", path), errnum);
}

// One removal: the folder the item is in (`home`, whose file system is the only one entered)
// and the rule that tells another file system.
class walk {
 public:
  walk(const localRemoveOptions& options, const struct stat& home) : options_(options), home_(home) {}

  bool otherDrive(const struct stat& entry) const {
    if (S_ISLNK(entry.st_mode)) return false;  // a link is removed itself, wherever it points
    return options_.otherDrive ? options_.otherDrive(entry, home_) : entry.st_dev != home_.st_dev;
  }

  // The folder `name` of `parent`, open, when it is still the folder `seen` describes: a folder
  // swapped for a link fails to open (O_NOFOLLOW), one swapped for anything else is refused.
  base::Result<int> openFolder(int parent, const std::string& name, const struct stat& seen,
                               const std::string& path) const {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return base::fail(failure(path, errno));
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
      const int saved = errno;
      ::close(fd);
      return base::fail(failure(path, saved));
    }
    if (opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino) return fd;
    ::close(fd);
    if (otherDrive(opened)) return base::fail(kHoldsMountedDrive);
    return base::fail(base::Error(base::format("remove %s: the folder changed while it was being deleted", path)));
  }

  // Every name in the open folder but "." and "..".
  static base::Result<std::vector<std::string>> namesIn(int folder, const std::string& path) {
    const int copy = ::dup(folder);
    if (copy < 0) return base::fail(failure(path, errno));
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
      const int saved = errno;
      ::close(copy);
      return base::fail(failure(path, saved));
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      const std::string_view name(entry->d_name);
      if (name != "." && name != "..") names.emplace_back(name);
    }
    const int saved = errno;
    ::closedir(dir);
    if (saved != 0) return base::fail(failure(path, saved));
    return names;
  }

  enum class Pass { Look, Remove };

  // Looks at (Pass::Look) or removes (Pass::Remove) everything inside the open folder at `path`.
  base::Status inside(int folder, const std::string& path, int depth, Pass pass) const {
    if (depth > kMaxRemoveDepth) return base::fail(kNestsTooDeep);
    auto names = namesIn(folder, path);
    if (!names) return base::fail(names.error());
    for (const std::string& name : *names) {
      const std::string child = base::joinPath(path, name);
      struct stat entry {};
      if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone meanwhile
        return base::fail(failure(child, errno));
      }
      if (otherDrive(entry)) return base::fail(kHoldsMountedDrive);
      if (S_ISDIR(entry.st_mode)) {
        auto opened = openFolder(folder, name, entry, child);
        if (!opened) return base::fail(opened.error());
        const ownedFd inner(*opened);
        if (auto done = inside(inner.get(), child, depth + 1, pass); !done) return done;
      }
      if (pass == Pass::Remove) {
        const int flags = S_ISDIR(entry.st_mode) ? AT_REMOVEDIR : 0;
        if (::unlinkat(folder, name.c_str(), flags) != 0 && errno != ENOENT) return base::fail(failure(child, errno));
      }
    }
    return {};
  }

 private:
  const localRemoveOptions& options_;
  const struct stat home_;
};

}  // namespace

base::Status removeLocalItem(const std::string& folder, std::string_view itemName, const localRemoveOptions& options) {
  const std::string name(itemName);
  const std::string path = base::joinPath(folder, name);
  // An absolute name would be looked up from the root whatever the folder, ".." is the folder
  // above and a NUL would cut the name short: only one element of the folder is ever removed.
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
    return base::fail(base::Error(base::format("remove %s: not one name of the folder", path)));
  const ownedFd parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) return base::fail(failure(path, errno));
  struct stat home {};
  if (::fstat(parent.get(), &home) != 0) return base::fail(failure(path, errno));
  const walk walker(options, home);

  struct stat item {};
  if (::fstatat(parent.get(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};  // already gone
    return base::fail(failure(path, errno));
  }
  if (walker.otherDrive(item)) return base::fail(kHoldsMountedDrive);
  if (!S_ISDIR(item.st_mode)) {
    if (::unlinkat(parent.get(), name.c_str(), 0) != 0 && errno != ENOENT) return base::fail(failure(path, errno));
    return {};
  }

  auto opened = walker.openFolder(parent.get(), name, item, path);
  if (!opened) return base::fail(opened.error());
  {
    const ownedFd inner(*opened);
    // Everything is looked at before anything goes: an item that holds a mount stays whole.
    if (auto looked = walker.inside(inner.get(), path, 1, walk::Pass::Look); !looked) return looked;
    if (auto removed = walker.inside(inner.get(), path, 1, walk::Pass::Remove); !removed) return removed;
  }
  if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    return base::fail(failure(path, errno));
  return {};
}

}  // namespace viewerapp
