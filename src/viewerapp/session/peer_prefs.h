// What a host's words may add to the preferences: its grant token and the last folder listed
// on it. Both are bounded before they are stored, so that no host can make the viewer write a
// preference file or credential item that the next start refuses to read, and one host's data
// never takes another host's place: a host changes only its own entry, and a store that is full
// keeps what it has rather than dropping someone else's.
//
// Pure functions over the maps of the preference record; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "viewerapp/session/prefs.h"

namespace viewerapp {

// A grant token's longest form in the credential item (its JSON text, quotes and escapes
// counted): the host's tokens are a few hundred bytes.
inline constexpr size_t kMaxGrantTokenBytes = 4096;
// Grants kept at most: far more hosts than a person grants on, and together far below the
// credential item's read limit, which the user's own keys share.
inline constexpr size_t kMaxGrants = 64;

// A remembered folder's longest form in the preference file (its JSON text): longer paths are
// shown and browsed, just not remembered for the next session.
inline constexpr size_t kMaxRememberedPathBytes = 4096;
// Hosts with a remembered folder at most.
inline constexpr size_t kMaxRememberedFolders = 64;

// The size of a text in the preference files: its JSON string with quotes and escapes.
size_t storedTextBytes(std::string_view text);

enum class GrantKept {
  Kept,     // stored under the host's name (new, or replacing its own)
  TooLong,  // over kMaxGrantTokenBytes: nothing changed
  Full,     // kMaxGrants other hosts' grants are kept: nothing changed
};
// Keeps `token` as the grant of the host named `name` (its key name).
GrantKept keepGrant(TextMap& grants, const std::string& name, const std::string& token);

// Remembers `path` as the last folder listed on `host`; false (nothing changed) when the path is
// too long to remember or kMaxRememberedFolders other hosts have one.
bool rememberRemoteFolder(TextMap& remotePaths, const std::string& host, const std::string& path);

}  // namespace viewerapp
