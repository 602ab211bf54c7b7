// The home's own preferences file, "desktop.json": the last target and key typed on the Connect
// page, the recent computers and the portal account record.
//
// The file holds secrets (the typed end-to-end keys and the portal account key), so its folder
// "ZVN" is kept private (0700, ours, not a symbolic link) and the file is written 0600 through a
// temporary file renamed over it. Reading never fails: a missing or unreadable file (a link, a
// FIFO, one over the size cap), or one that is not JSON, gives empty preferences; a member of the
// wrong type is passed over and the members that did decode are kept. A save first keeps such a
// file as "desktop.json.bad". Pure functions and file I/O; no locks here (home_prefs_saver.h
// orders the saves, between programs as well).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/stored_file.h"
#include "viewerapp/home/rfc3339.h"

namespace viewerapp {

inline constexpr const char* kHomePrefsFolder = "ZVN";
inline constexpr const char* kHomePrefsFileName = "desktop.json";
inline constexpr const char* kHomePrefsTempPrefix = ".desktop.json-";
// The file is a few hundred bytes; anything far larger is not ours and reads as empty.
inline constexpr size_t kMaxHomePrefsBytes = 1 << 20;
inline constexpr base::StoredFileRules kHomePrefsFileRules{.maxBytes = kMaxHomePrefsBytes};
// The most recent computers `remember` keeps.
inline constexpr size_t kMaxRecents = 6;

struct zvnRecent {
  std::string Target;  // "target": an ID or an address as typed
  zvnTime LastUsed;    // "lastUsed"
  std::string Key;     // "key", left out when empty
  bool operator==(const zvnRecent&) const = default;
};

struct zvnAccount {
  std::string Email;    // "email"
  std::string Key;      // "key": signed in exactly when this is not empty
  std::string Company;  // "company"
  bool operator==(const zvnAccount&) const = default;
};

struct zvnHomePrefs {
  std::string LastTarget;          // "lastTarget"
  std::string E2EKey;              // "e2eKey"
  std::vector<zvnRecent> Recents;  // "recents", newest first; null when empty
  zvnAccount Account;              // "account", always written
  bool operator==(const zvnHomePrefs&) const = default;
};

// "<configuration folder>/ZVN/desktop.json"; without a configuration folder $TMPDIR, else "/tmp".
std::string zvnHomePrefsFile();
std::string zvnHomePrefsFileFrom(const std::optional<std::string>& configDir, std::string_view tmpDir);

zvnHomePrefs decodeZVNHomePrefs(std::string_view text);
// Whether a save may replace this text without losing anything: empty, JSON null or an object.
bool homePrefsDecode(std::string_view text);
// Keys in the order lastTarget, e2eKey, recents, account; two-space indent, no final new line.
std::string encodeZVNHomePrefs(const zvnHomePrefs& prefs);

zvnHomePrefs loadZVNHomePrefs(const std::string& path);
// Creates the folder's parents (0755) and the private folder, keeps a file that did not load as
// "desktop.json.bad", then replaces the file atomically. The caller reports a failure (a failed
// save is tried again, whole, by the next one).
base::Status saveZVNHomePrefs(const zvnHomePrefs& prefs, const std::string& path);

}  // namespace viewerapp
