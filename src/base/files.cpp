/*
 * Wraps POSIX file calls and reports failed reads, writes and folder creation as values. Both
 * writers share one loop that finishes short writes. The folder lookups read the environment at
 * each call, whereas the start folder is captured once at load. The helpers that join and split
 * paths work on the text alone and never touch the disk.
 */
#include "base/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/format.h"
#include "base/syserror.h"

namespace base {
namespace {

std::string envOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Filled during static initialisation, before main can change the working directory; a failure
// leaves it empty.
const std::string gStartDir = [] {
  std::error_code ec;
  auto path = std::filesystem::current_path(ec);
  return ec ? std::string() : path.string();
}();

Status writeAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so each pass goes on from `done`; a call interrupted
    // by a signal before it wrote anything is repeated.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errnoError("write", errno));
    }
    done += static_cast<size_t>(n);
  }
  return ok();
}

}  // namespace

Status writeFileAtomic(const std::string& path, std::string_view bytes, const AtomicWriteOptions& options) {
  std::string pattern = joinPath(dirName(path), options.tempPrefix + "XXXXXX");
  // mkstemp replaces the six X in place, so it needs a writable, null-terminated buffer. The file
  // is made beside the target because rename cannot cross file systems.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return fail(errnoError(format("create temporary file for %s", path), errno));
  const std::string tempPath(name.data());
  auto discard = [&](Error error) {
    ::unlink(tempPath.c_str());
    return fail(std::move(error));
  };
  // mkstemp creates the file for its owner alone; fchmod then sets the exact mode, which the umask
  // does not trim, before the file gets its final name.
  if (::fchmod(fd, options.mode) != 0) {
    // close may change errno, so the reason is kept first.
    const int saved = errno;
    ::close(fd);
    return discard(errnoError("chmod", saved));
  }
  if (auto written = writeAll(fd, bytes); !written) {
    ::close(fd);
    return discard(written.error());
  }
  // Some file systems report a failed write only at close, so the target is not replaced until
  // close has succeeded.
  if (::close(fd) != 0) return discard(errnoError("close", errno));
  if (::rename(tempPath.c_str(), path.c_str()) != 0) return discard(errnoError(format("rename %s", path), errno));
  return ok();
}

Result<std::string> readFile(const std::string& path, size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errnoError(format("open %s", path), errno));
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      return fail(errnoError(format("read %s", path), saved));
    }
    if (n == 0) break;
    // Tested before appending, so `content` never exceeds the limit, and a file of exactly
    // maxBytes passes. With a limit of 20000, a first chunk of 16384 fits and a second of 3617
    // fails.
    if (content.size() + static_cast<size_t>(n) > maxBytes) {
      ::close(fd);
      return fail(format("read %s: file larger than %d bytes", path, maxBytes));
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

Status writeFile(const std::string& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(errnoError(format("open %s", path), errno));
  auto written = writeAll(fd, bytes);
  // The descriptor is closed in either case; when both steps fail, the write error is the one
  // returned.
  if (::close(fd) != 0 && written) return fail(errnoError("close", errno));
  return written;
}

std::optional<std::string> userHomeDir() {
  std::string home = envOrEmpty("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir)
    return std::string(entry->pw_dir);
  return std::nullopt;
}

static std::optional<std::string> xdgDir(const char* variable, const char* fallback) {
  std::string dir = envOrEmpty(variable);
  if (dir.empty()) {
    // Unlike userHomeDir, this does not fall back to the password database.
    const std::string home = envOrEmpty("HOME");
    if (home.empty()) return std::nullopt;
    dir = joinPath(home, fallback);
  }
  // A relative path in the variable gives nullopt; it does not bring in the fallback under HOME.
  if (dir.empty() || dir[0] != '/') return std::nullopt;
  return dir;
}

std::optional<std::string> userConfigDir() { return xdgDir("XDG_CONFIG_HOME", ".config"); }
std::optional<std::string> userCacheDir() { return xdgDir("XDG_CACHE_HOME", ".cache"); }

std::string tempDir() {
  std::string dir = envOrEmpty("TMPDIR");
  return dir.empty() ? "/tmp" : dir;
}

Status makeDirs(const std::string& path, mode_t mode) {
  if (path.empty()) return fail("mkdir: empty path");
  std::string current;
  size_t position = 0;
  // Each pass makes a longer prefix: "/a/b" gives an empty one, which is skipped, then "/a", then
  // "/a/b". Parents get the same mode as the last folder.
  while (position <= path.size()) {
    const size_t slash = path.find('/', position);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    current = path.substr(0, end);
    position = end + 1;
    if (current.empty()) continue;
    // EEXIST also comes back when the name is a plain file, hence the folder check after the loop.
    if (::mkdir(current.c_str(), mode) != 0 && errno != EEXIST) return fail(errnoError(format("mkdir %s", current), errno));
    if (slash == std::string::npos) break;
  }
  if (!isDirectory(path)) return fail(format("mkdir %s: not a directory", path));
  return ok();
}

Status ensurePrivateDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(errnoError(format("mkdir %s", path), errno));
  struct stat info {};
  // lstat examines the name itself, so a link to a folder shows up as a link and not as the folder
  // behind it.
  if (::lstat(path.c_str(), &info) != 0) return fail(errnoError(format("stat %s", path), errno));
  if (S_ISLNK(info.st_mode)) return fail(format("%s: refusing a symbolic link", path));
  if (!S_ISDIR(info.st_mode)) return fail(format("%s: not a directory", path));
  if (info.st_uid != ::geteuid()) return fail(format("%s: owned by another user", path));
  // Only takes rights away: 0750 becomes 0700, while 0550 becomes 0500 and the owner gains
  // nothing.
  if ((info.st_mode & 0077) != 0 && ::chmod(path.c_str(), info.st_mode & 0700) != 0)
    return fail(errnoError(format("chmod %s", path), errno));
  return ok();
}

std::string executablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::string startDir() { return gStartDir; }

// Exactly one slash joins the parts if `a` does not end in several: "/a/" and "/b" give "/a/b". An
// absolute `b` does not replace `a`.
std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  if (out.back() != '/') out += '/';
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  out += b;
  return out;
}

// A trailing slash counts here: "a/b/" gives "a/b", whereas baseName drops it and gives "b".
std::string dirName(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A symbolic link whose target is missing still exists by this test, while isDirectory follows
// links.
bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace base
