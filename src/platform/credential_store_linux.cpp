#include "base/files.h"
#include "base/stored_file.h"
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
    auto item = base::readStoredFile(path_, {.maxBytes = kMaxItemBytes, .owner = base::FileOwner::Us});
    if (!item) return base::fail(base::Error::wrap("credentials", item.error()));
    return item;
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
    // Moved aside whole, whatever it is: an item that cannot even be read is kept too.
    auto kept = base::keepBadStoredFile(path_);
    if (!kept) return base::fail(base::Error::wrap("credentials: keep a copy", kept.error()));
    return base::ok();
  }

 private:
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
