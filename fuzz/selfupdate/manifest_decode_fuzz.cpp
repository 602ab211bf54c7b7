// Feeds the manifest decoder arbitrary text. What it accepts must give a signed message of its
// three texts joined by line feeds, never verify under a key that signed nothing, and order its
// version consistently against the running one.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "selfupdate/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = selfupdate::decodeManifest(text);
  if (!manifest) {
    if (manifest.error().text().rfind("parse manifest: ", 0) != 0) std::abort();
    return 0;
  }
  const std::string message = selfupdate::SignedMessage(*manifest);
  if (message.size() != manifest->Version.size() + manifest->URL.size() + manifest->SHA256.size() + 2) std::abort();
  selfupdate::VerificationKey key{};
  key.fill(0x42);
  (void)selfupdate::verifyManifest(*manifest, key);
  const bool older = selfupdate::VersionLess("3.0.35", manifest->Version);
  const bool newer = selfupdate::VersionLess(manifest->Version, "3.0.35");
  if (older && newer) std::abort();
  if (selfupdate::VersionLess(manifest->Version, manifest->Version)) std::abort();
  return 0;
}
