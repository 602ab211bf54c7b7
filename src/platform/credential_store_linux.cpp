#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/format.h"
#include "base/syserror.h"
#include "platform/credential_store.h"

namespace platform {
namespace {

// Thread-safety: no state besides the path; the file system serialises, and the atomic replace
// means a reader sees the old or the new item, never a mixture.
class FileCredentialStore final : public CredentialStore {
 public:
  explicit FileCredentialStore(std::string path) : path_(std::move(path)) {}

  base::Result<std::optional<std::string>> load() override {
    // Never follow a link and never trust a file someone else owns: in a shared fallback folder
    // such as /tmp another user could plant keys for us to use.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      if (errno == ENOENT) return std::optional<std::string>();
      return base::fail(base::errnoError(base::format("credentials: open %s", path_), errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) return closeAndFail(fd, base::errnoError("credentials: stat", errno));
    if (!S_ISREG(info.st_mode)) return closeAndFail(fd, base::errorf("credentials: %s is not a regular file", path_));
    if (info.st_uid != ::geteuid())
      return closeAndFail(fd, base::errorf("credentials: %s is owned by another user", path_));
    std::string content;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return closeAndFail(fd, base::errnoError("credentials: read", errno));
      if (n == 0) break;
      if (content.size() + static_cast<size_t>(n) > kMaxItemBytes)
        return closeAndFail(fd, base::errorf("credentials: %s is larger than %d bytes", path_, kMaxItemBytes));
      content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(content));
  }

  base::Status save(std::string_view content) override {
    base::AtomicWriteOptions options;
    options.mode = 0600;
    options.tempPrefix = ".zvn-secrets-";
    auto written = base::writeFileAtomic(path_, content, options);
    if (!written) return base::fail(base::Error::wrap("credentials: save", written.error()));
    return base::ok();
  }

  base::Status keepCopy() override {
    auto current = load();
    if (!current) return base::fail(current.error());
    if (!*current) return base::ok();
    auto written = base::writeFileAtomic(path_ + ".bad", **current, {.mode = 0600, .tempPrefix = ".zvn-secrets-"});
    if (!written) return base::fail(base::Error::wrap("credentials: keep a copy", written.error()));
    return base::ok();
  }

 private:
  static tl::unexpected<base::Error> closeAndFail(int fd, base::Error error) {
    ::close(fd);
    return base::fail(std::move(error));
  }

  const std::string path_;
};

std::string userSecretsPath() {
  std::string dir;
  if (auto config = base::userConfigDir()) dir = *config;
  else dir = base::tempDir();
  return base::joinPath(dir, kSecretsFileName);
}

}  // namespace

std::unique_ptr<CredentialStore> newFileCredentialStore(std::string path) {
  return std::make_unique<FileCredentialStore>(std::move(path));
}

std::unique_ptr<CredentialStore> newUserCredentialStore() { return newFileCredentialStore(userSecretsPath()); }

}  // namespace platform
