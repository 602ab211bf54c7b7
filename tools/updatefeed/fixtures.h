// Fixtures for self-update tests and tools: an Ed25519 signing key and signed manifests, zip archives
// built entry by entry (any name, mode or link), a fake installed bundle, and a snapshot of a
// folder tree to compare byte for byte.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "selfupdate/manifest.h"

namespace updatefeed {

// An Ed25519 key pair made for one test.
class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  const selfupdate::VerificationKey& publicKey() const { return public_; }
  std::string publicHex() const;
  std::string sign(std::string_view message) const;  // 64 bytes
  // version, url and sha256 signed, sig in base64.
  std::string manifestJSON(const std::string& version, const std::string& url, const std::string& sha256) const;

 private:
  void* key_ = nullptr;  // EVP_PKEY
  selfupdate::VerificationKey public_{};
};

struct ZipEntry {
  std::string name;
  std::string content;          // a link's target for links
  mode_t mode = S_IFREG | 0644;  // with its type bits; S_IFDIR for folders, S_IFLNK for links
  bool unixAttributes = true;   // false: no Unix mode in the archive
};

inline ZipEntry file(std::string name, std::string content, mode_t mode = 0644) {
  return {std::move(name), std::move(content), static_cast<mode_t>(S_IFREG | mode)};
}
inline ZipEntry folder(std::string name) { return {std::move(name), "", S_IFDIR | 0755}; }
inline ZipEntry link(std::string name, std::string target) { return {std::move(name), std::move(target), S_IFLNK | 0777}; }

// The bytes of a zip holding the entries in order (deflated, names stored as given).
std::string makeZip(const std::vector<ZipEntry>& entries);

// The usual bundle's entries under "<app>/": Info.plist with the identifier, the executable
// "Contents/MacOS/zvn-viewer" holding `binary`, a resource and a relative link.
std::vector<ZipEntry> bundleEntries(const std::string& app, const std::string& identifier, const std::string& binary);

// An Info.plist naming the identifier.
std::string infoPlist(const std::string& identifier);

// Writes the same bundle as a folder tree at `bundle` (made with its parents).
void writeBundle(const std::string& bundle, const std::string& identifier, const std::string& binary);

// Every path under root (relative) with its type, mode and content or link target.
using Tree = std::map<std::string, std::string>;
Tree snapshot(const std::string& root);

}  // namespace updatefeed
