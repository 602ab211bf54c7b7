// What a host's message may add to the preferences: the token of a "grant" and the folder of an
// "fs-listing", as arbitrary text through the control message decoder, kept for more hosts than
// the store takes, in a record that already holds another host's key, grant and folder.
// Properties: never crash; the other host's entries stay as they were; the grants and the
// remembered folders stay within their bounds; the preference file and the credential item
// written from the record stay within what the next start reads.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "viewerapp/session/peer_prefs.h"
#include "wire/codec.h"

using namespace viewerapp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto msg = wire::decodeMsg(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!msg) return 0;
  Prefs record;
  record.e2eKeys["keep-me.example"] = "999999";
  record.grants["keep-me.example"] = "keep-token";
  record.remotePaths["keep-me.example"] = "/srv";
  const Prefs before = record;
  for (size_t host = 0; host < kMaxGrants + 2; ++host) {
    const std::string name = "host-" + std::to_string(host) + ".example";
    (void)keepGrant(record.grants, name, msg->Text);
    (void)rememberRemoteFolder(record.remotePaths, name, msg->Path);
  }
  if (record.grants.size() > kMaxGrants || record.remotePaths.size() > kMaxRememberedFolders) std::abort();
  if (record.e2eKeys != before.e2eKeys || record.grants.at("keep-me.example") != "keep-token" ||
      record.remotePaths.at("keep-me.example") != "/srv")
    std::abort();
  auto file = encodePrefsFile(record);
  if (!file || file->size() > kMaxPrefsBytes) std::abort();
  if (encodeSecrets(record).size() > platform::kMaxItemBytes) std::abort();
  return 0;
}
