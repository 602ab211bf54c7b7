// The viewer's preference record and its JSON form.
//
// The file "qvr-viewer-prefs.json" holds every member but the secret ones ("e2ePin", "e2eKeys",
// "grants"), which live in one credential-store item as a small JSON object. Files are read
// leniently: keys match in any letter case, a member of the wrong type is skipped (and reported as
// lost content so a save can keep a copy of the file first), unknown keys are dropped on the next
// write. Writing uses a fixed member order, two-space indent, no final new line, maps sorted.
// Pure functions; no I/O here (see prefs_store.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace viewerapp {

// One recent host of the book.
struct BookEntry {
  std::string addr;       // "addr": a ten-digit ID or the host part of an address target
  std::string name;       // "name"
  std::string note;       // "note", left out when empty; never written by the viewer
  bool fav = false;       // "fav", left out when false; never set by the viewer
  int64_t lastSeen = 0;   // "lastSeen", Unix seconds, left out when 0
  std::string lastPath;   // "lastPath", left out when empty
  bool operator==(const BookEntry&) const = default;
};

using TextMap = std::map<std::string, std::string>;

// The file panes' sort orders and column widths; in the file they follow "nicks".
struct paneLayoutPrefs {
  int localSortKey = 0;
  bool localSortAsc = true;
  int remoteSortKey = 0;
  bool remoteSortAsc = true;
  std::vector<int> localCols;
  std::vector<int> remoteCols;
  bool operator==(const paneLayoutPrefs&) const = default;
};

// The preference record with its built-in defaults. Members in file order.
struct Prefs {
  bool dark = true;
  std::string host;
  int port = 0;
  std::string localPath;
  std::string remotePath;
  TextMap remotePaths;
  TextMap nicks;
  paneLayoutPrefs panes;
  bool showHidden = false;
  std::string e2ePin;  // secret
  TextMap e2eKeys;     // secret
  TextMap grants;      // secret
  int winW = 0;
  int winH = 0;
  bool homeDark = false;
  std::vector<BookEntry> book;
  double uiScale = 0;
  TextMap menuDocks;
  std::string menuDock;
  std::string relay;
  bool railFolded = false;
  bool quietLog = false;
  std::string lang;
  bool operator==(const Prefs&) const = default;
};

struct WriteOrder;  // prefs_write_order.h

// Largest preference file or secrets item read; anything longer is treated as unreadable.
inline constexpr size_t kMaxPrefsBytes = 4 << 20;

// Overlays the members of `text` (a JSON object) onto `into`. Returns false when some content did
// not decode and would be lost by rewriting it: text that is not JSON, a document that is not an
// object, members or entries of the wrong type. Blank text and unknown keys lose nothing. With
// `order`, the file's stamps of when each part was written (its "writeOrder" member) are read into
// it; it is left alone when the file has none.
bool decodePrefsInto(std::string_view text, Prefs& into, std::optional<WriteOrder>* order = nullptr);

// The secret members found in a credential item replace those of `into`; same return value.
bool decodeSecretsInto(std::string_view text, Prefs& into);

// The file's text (no secret members), with `order` as its last member when given and not empty.
// Fails only for values JSON cannot hold (a NaN scale).
base::Result<std::string> encodePrefsFile(const Prefs& prefs, const WriteOrder* order = nullptr);

// The credential item's text: the three secret members, each left out when empty.
std::string encodeSecrets(const Prefs& prefs);

// Whole-copy save of a session: the stored record with the session's own fields (every key
// without a per-field writer) taken from the session's copy where the copy differs from `base`,
// the copy as the session last wrote or loaded it; "remotePaths" entry by entry. So two sessions,
// or two programs, that save in turn keep each other's changes: each writes only its own. The
// keys with per-field writers ("e2eKeys", "e2ePin", "book", "menuDocks", "quietLog", "uiScale",
// "grants", "relay", "nicks", "lang", "railFolded") always keep the stored value.
Prefs mergeSessionChanges(const Prefs& copy, const Prefs& base, Prefs stored);

}  // namespace viewerapp
