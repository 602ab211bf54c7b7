// The Keys page's list model: the typed numbers and devices of the host merged into one list of
// display rows, and the row editor's pure choices (which level and lifetime a key shows as
// selected, its folder, its proof line). The page itself is keys_page.cpp; the editor
// key_row_editor.cpp.
//
//   std::vector<keyRow> rows = keyRows(fs.pins, fs.grants);   // numbers first, then devices
//   int level = keyLevelIndex(rows[j].caps, fs.comp.Levels);  // −1: no level matches
//
// Pure functions; rows are rebuilt every frame and never stored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "viewerapp/home/host_records.h"

namespace viewerapp {

// The value of openRow while the composer is open.
inline constexpr const char* kComposerRow = "new";

// One display row of the key list.
struct keyRow {
  std::string id;
  std::string name;
  std::string summary, sentence, expiry, lastUsed;
  std::vector<zvnCap> caps;
  bool wide = false;
  bool device = false;
  std::string endpoint;  // "/api/pins" for a typed number, "/api/permissions" for a device
};

// The trimmed name, or the fallback when nothing is left.
std::string nameOr(std::string_view name, std::string_view fallback);
// Typed numbers in the host's order, then devices in the host's order.
std::vector<keyRow> keyRows(const std::vector<zvnPin>& pins, const std::vector<zvnGrant>& grants);
// The title of the list: "KEYS · n" when both lists are known, else "KEYS".
std::string keysTitle(bool known, size_t rows);
// The summary, the expiry and the last use that are set, joined with " · ".
std::string keyDetailLine(const keyRow& row);
// Whether the detail line is drawn in the accent colour: an expiry other than "never expires".
bool keyDetailAccent(const keyRow& row);

// The folder of the first device key, else of the first typed number, with that ID; else "".
std::string folderOfRow(std::string_view id, const std::vector<zvnGrant>& grants, const std::vector<zvnPin>& pins);
// The first level whose capabilities are exactly the set of the row's capabilities that are on.
int keyLevelIndex(const std::vector<zvnCap>& caps, const std::vector<zvnLevel>& levels);
// The lifetime the row shows as selected (see key_row_editor.cpp); −1 for none.
int keyLifeIndex(std::string_view expiry, const std::vector<zvnLife>& lives, bool dateChosen);
// "a device that was let in" or "a number they type".
std::string proofLine(bool device);
// The keys of the capabilities that are on after every one keyed like caps[k] is flipped.
std::vector<std::string> flippedCaps(const std::vector<zvnCap>& caps, size_t k);
// The keys of the capabilities that are on, in order.
std::vector<std::string> capsOn(const std::vector<zvnCap>& caps);
// A JSON list of texts (empty: [], never null).
base::Json textList(const std::vector<std::string>& texts);
// A local moment as "2027-03-05T09:30" and as "5 March 2027 09:30".
std::string untilText(std::chrono::system_clock::time_point at);
std::string untilWords(std::chrono::system_clock::time_point at);

}  // namespace viewerapp
