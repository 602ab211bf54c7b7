/*
 * Turns the stored preferences into a struct and back, and reads or replaces them on disk. Loading
 * runs from a bounded read into a lenient decoder that fills the struct member by member; saving
 * runs the other way, from the encoder into an atomic replacement. Both sides bound the text by
 * the same size cap. A separate check tells a save when the text on disk would decode to nothing
 * useful, so that it is set aside before it is replaced.
 */
#include "viewerapp/home/home_prefs.h"

#include "base/files.h"
#include "base/json.h"
#include "base/stored_file.h"
#include "viewerapp/home/record_reader.h"

namespace viewerapp {
namespace {

using base::Json;
using base::OrderedJson;

// Returns false only when the value is not an object. A bad member inside is noted on the reader
// and the entry still counts.
bool readRecent(const Json& value, zvnRecent& out, RecordReader& parent) {
  if (!value.is_object()) return false;
  RecordReader in(value, "recent");
  in.text("target", out.Target);
  in.text("key", out.Key);
  const Json* when = base::findKey(value, "lastUsed");
  if (when != nullptr && !when->is_null()) {
    // A value that is not a string and a string that does not parse both end as nullopt, so either
    // one leaves LastUsed at its default.
    auto parsed = when->is_string() ? parseRFC3339(when->get<std::string>()) : std::nullopt;
    if (parsed) out.LastUsed = *parsed;
    else in.wrongType("lastUsed");
  }
  parent.absorb(in);
  return true;
}

}  // namespace

std::string zvnHomePrefsFileFrom(const std::optional<std::string>& configDir, std::string_view tmpDir) {
  // An empty configuration folder counts as none: with both arguments empty the result is
  // "/tmp/ZVN/desktop.json".
  std::string root = configDir && !configDir->empty() ? *configDir : std::string(tmpDir.empty() ? "/tmp" : tmpDir);
  return base::joinPath(base::joinPath(root, kHomePrefsFolder), kHomePrefsFileName);
}

std::string zvnHomePrefsFile() { return zvnHomePrefsFileFrom(base::userConfigDir(), base::tempDir()); }

zvnHomePrefs decodeZVNHomePrefs(std::string_view text) {
  zvnHomePrefs prefs;
  auto document = base::parseJson(text, kMaxHomePrefsBytes);
  if (!document || !document->is_object()) return prefs;
  RecordReader in(*document, "desktop.json");
  in.text("lastTarget", prefs.LastTarget);
  in.text("e2eKey", prefs.E2EKey);
  in.list<zvnRecent>("recents", prefs.Recents, readRecent);
  in.object("account", [&](RecordReader& account) {
    account.text("email", prefs.Account.Email);
    account.text("key", prefs.Account.Key);
    account.text("company", prefs.Account.Company);
  });
  return prefs;  // whatever decoded; a fault only means some member was passed over
}

std::string encodeZVNHomePrefs(const zvnHomePrefs& prefs) {
  OrderedJson out = OrderedJson::object();
  out["lastTarget"] = prefs.LastTarget;
  out["e2eKey"] = prefs.E2EKey;
  if (prefs.Recents.empty()) {
    out["recents"] = nullptr;
  } else {
    OrderedJson recents = OrderedJson::array();
    for (const auto& recent : prefs.Recents) {
      OrderedJson entry = OrderedJson::object();
      entry["target"] = recent.Target;
      entry["lastUsed"] = formatRFC3339Nano(recent.LastUsed);
      if (!recent.Key.empty()) entry["key"] = recent.Key;
      recents.push_back(std::move(entry));
    }
    out["recents"] = std::move(recents);
  }
  OrderedJson account = OrderedJson::object();
  account["email"] = prefs.Account.Email;
  account["key"] = prefs.Account.Key;
  account["company"] = prefs.Account.Company;
  out["account"] = std::move(account);
  return base::dumpIndented(out);
}

bool homePrefsDecode(std::string_view text) {
  // Empty text is answered before the parser sees it, so an empty file is not kept aside as a
  // damaged one.
  if (text.empty()) return true;
  auto document = base::parseJson(text, kMaxHomePrefsBytes);
  return document && (document->is_object() || document->is_null());
}

zvnHomePrefs loadZVNHomePrefs(const std::string& path) {
  auto text = base::readStoredFile(path, kHomePrefsFileRules);
  if (!text || !*text) return {};
  return decodeZVNHomePrefs(**text);
}

base::Status saveZVNHomePrefs(const zvnHomePrefs& prefs, const std::string& path) {
  const std::string folder = base::dirName(path);
  // The order matters, and each step returns on failure: the folder must exist and be private
  // before anything is written into it, and the old file must be kept before the write replaces
  // it. If keeping it fails, the file stays as it was.
  ZVN_TRY_VOID(base::makeDirs(base::dirName(folder), 0755));
  ZVN_TRY_VOID(base::ensurePrivateDir(folder));
  ZVN_TRY_VOID(base::keepUndecodableStoredFile(path, kHomePrefsFileRules, homePrefsDecode));
  base::AtomicWriteOptions options;
  options.mode = 0600;
  options.tempPrefix = kHomePrefsTempPrefix;
  return base::writeFileAtomic(path, encodeZVNHomePrefs(prefs), options);
}

}  // namespace viewerapp
