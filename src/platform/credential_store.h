// The platform's credential store: one item of the current user that holds secrets (the secret
// members of the preference record, as JSON text). The store does not look inside the item.
//
// On Linux the item is the file "qvr-viewer-secrets.json" in the user's configuration folder,
// mode 0600, replaced atomically. It is not encrypted at rest (there is no keyring to lean on);
// its protection is the file mode and the owner check on read. Only a regular file of ours is
// read; anything else in its place (a link, a FIFO, a larger file) is an error, and keepCopy
// moves it aside as "qvr-viewer-secrets.json.bad" (then ".bad.1" and on; an earlier copy is never
// replaced).
//
// Implementations are safe to call from any thread; callers serialise read-modify-write cycles
// themselves, within the process and with other programs on the same item (the preferences'
// lock file does, since the item is always read and written together with that file).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The item's content; nullopt when there is no item. An error when an item exists but cannot
  // be read (the caller must then not replace it blindly).
  virtual base::Result<std::optional<std::string>> load() = 0;

  // Creates or replaces the item.
  virtual base::Status save(std::string_view content) = 0;

  // Keeps the current item aside, for when it could not be read or its content could not be
  // understood and the next save would lose it; the item is absent afterwards. A copy kept before
  // is never replaced (base::keepBadStoredFile). Succeeds when there is no item.
  virtual base::Status keepCopy() = 0;
};

inline constexpr const char* kSecretsFileName = "qvr-viewer-secrets.json";
// Largest item we read; a longer one is an error rather than an allocation.
inline constexpr size_t kMaxItemBytes = 1 << 20;

// The Linux store for the current user: the secrets file in the user's configuration folder, or
// in $TMPDIR (else "/tmp") when that folder is unknown.
std::unique_ptr<CredentialStore> newUserCredentialStore();

// The same store kept in a file of the caller's choosing (tests, other folders).
std::unique_ptr<CredentialStore> newFileCredentialStore(std::string path);

}  // namespace platform
