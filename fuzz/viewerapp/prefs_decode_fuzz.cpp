// Decoding a preference file (and a credential item) from arbitrary bytes. Properties: never
// crash; what decodes survives a write and a second read unchanged (secret members aside, which
// never reach the file).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "viewerapp/session/prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  viewerapp::Prefs decoded;
  viewerapp::decodePrefsInto(text, decoded);

  viewerapp::Prefs secrets;
  viewerapp::decodeSecretsInto(text, secrets);
  viewerapp::Prefs secretsAgain;
  if (!viewerapp::decodeSecretsInto(viewerapp::encodeSecrets(secrets), secretsAgain)) std::abort();
  if (secretsAgain != secrets) std::abort();

  auto encoded = viewerapp::encodePrefsFile(decoded);
  if (!encoded) return 0;  // only a value JSON cannot hold, which no file can produce
  viewerapp::Prefs again;
  if (!viewerapp::decodePrefsInto(*encoded, again)) std::abort();
  decoded.e2ePin.clear();
  decoded.e2eKeys.clear();
  decoded.grants.clear();
  if (!(again == decoded)) std::abort();
  return 0;
}
