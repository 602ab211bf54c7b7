/*
 * Turns the preference record into JSON text and back, and folds one session's changes into a
 * stored record. Decoding parses the text to an object, then small readers overlay it member by
 * member; their results are joined into one flag that tells the caller whether a rewrite would
 * lose content. Encoding is the mirror image, leaving out most members that hold their default.
 * The secret members are read from either text but written by the secrets encoder alone. No state
 * is kept between calls, so the outcome rests on what the record passed in already holds.
 */
#include <cmath>
#include <limits>

#include "base/format.h"
#include "base/text.h"
#include "viewerapp/session/peer_prefs.h"
#include "viewerapp/session/prefs.h"
#include "viewerapp/session/prefs_write_order.h"

namespace viewerapp {
namespace {

using base::Json;
using base::OrderedJson;

// Each reader leaves `out` alone when the member is absent or null, and returns false when it was
// present but (partly) undecodable.

bool readTextMap(const Json& object, std::string_view key, TextMap& out) {
  const Json* member = base::findKey(object, key);
  if (member == nullptr || member->is_null()) return true;
  if (!member->is_object()) return false;
  TextMap map;
  bool whole = true;
  // Entries stand alone: one that is not a string is dropped and reported, the others are kept.
  // {"a":"x","b":3} gives a map with just "a" and returns false.
  for (auto it = member->begin(); it != member->end(); ++it) {
    if (it->is_string()) map[it.key()] = it->get<std::string>();
    else whole = false;
  }
  // The map is replaced, not merged, so an empty object in the text clears what `out` held.
  out = std::move(map);
  return whole;
}

// A whole number that fits an int (3.0 counts, 3.5 does not).
bool readIntValue(const Json& item, int& out) {
  // A double holds each int exactly. 64-bit values beyond 2^53 may round, but they stay far
  // outside the int range and are still refused below.
  double value;
  // The library counts unsigned numbers as integers too, so they are kept out of this branch:
  // 18446744073709551615 read as int64_t would turn into -1 and pass the range check.
  if (item.is_number_integer() && !item.is_number_unsigned()) value = static_cast<double>(item.get<int64_t>());
  else if (item.is_number_unsigned()) value = static_cast<double>(item.get<uint64_t>());
  else if (item.is_number_float()) value = item.get<double>();
  else return false;
  // The range is tested before the cast, because converting an out-of-range double to int is
  // undefined. A NaN fails the first comparison, since it differs from itself, and an infinity
  // fails the range.
  if (std::trunc(value) != value || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return false;
  out = static_cast<int>(value);
  return true;
}

bool readIntList(const Json& object, std::string_view key, std::vector<int>& out) {
  const Json* member = base::findKey(object, key);
  if (member == nullptr || member->is_null()) return true;
  if (!member->is_array()) return false;
  // All or nothing, unlike the text maps: the values go by position, so skipping a bad one would
  // shift the later ones. [120,"x",80] leaves `out` as it was and returns false.
  std::vector<int> list;
  for (const Json& item : *member) {
    int value = 0;
    if (!readIntValue(item, value)) return false;
    list.push_back(value);
  }
  out = std::move(list);
  return true;
}

bool readBook(const Json& object, std::vector<BookEntry>& out) {
  const Json* member = base::findKey(object, "book");
  if (member == nullptr || member->is_null()) return true;
  if (!member->is_array()) return false;
  std::vector<BookEntry> book;
  bool whole = true;
  for (const Json& item : *member) {
    if (!item.is_object()) {
      whole = false;
      continue;
    }
    // A fresh entry supplies the defaults for members the item leaves out. An item with an
    // undecodable member is still added, with the loss reported; just items that are not objects
    // are skipped.
    BookEntry entry;
    whole &= base::readMember(item, "addr", entry.addr);
    whole &= base::readMember(item, "name", entry.name);
    whole &= base::readMember(item, "note", entry.note);
    whole &= base::readMember(item, "fav", entry.fav);
    whole &= base::readMember(item, "lastSeen", entry.lastSeen);
    whole &= base::readMember(item, "lastPath", entry.lastPath);
    book.push_back(std::move(entry));
  }
  out = std::move(book);
  return whole;
}

// Parses an object; `object` stays null for blank text or a JSON null. False when undecodable.
bool parseObject(std::string_view text, Json& object) {
  // Tested before parsing, because blank text is not valid JSON and would otherwise be reported as
  // lost content.
  if (base::trimSpace(text).empty()) return true;
  auto parsed = base::parseJson(text, kMaxPrefsBytes);
  if (!parsed) return false;
  if (parsed->is_null()) return true;
  if (!parsed->is_object()) return false;
  object = std::move(*parsed);
  return true;
}

// Shared by the file and the credential item. A member that is absent keeps the value in `into`,
// so when both texts are decoded into one record, the later one wins for each member it has.
bool readSecrets(const Json& object, Prefs& into) {
  bool whole = true;
  whole &= base::readMember(object, "e2ePin", into.e2ePin);
  whole &= readTextMap(object, "e2eKeys", into.e2eKeys);
  whole &= readTextMap(object, "grants", into.grants);
  return whole;
}

OrderedJson textMapJson(const TextMap& map) {
  OrderedJson out = OrderedJson::object();
  for (const auto& [key, value] : map) out[key] = value;  // std::map: ascending keys
  return out;
}

OrderedJson bookJson(const std::vector<BookEntry>& book) {
  OrderedJson list = OrderedJson::array();
  for (const BookEntry& entry : book) {
    OrderedJson item = OrderedJson::object();
    // Address and name are written even when empty. The members below are left out at exactly the
    // defaults of BookEntry, so reading the entry back restores them.
    item["addr"] = entry.addr;
    item["name"] = entry.name;
    if (!entry.note.empty()) item["note"] = entry.note;
    if (entry.fav) item["fav"] = true;
    if (entry.lastSeen != 0) item["lastSeen"] = entry.lastSeen;
    if (!entry.lastPath.empty()) item["lastPath"] = entry.lastPath;
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace

// A false result does not undo anything: members that did decode are already in `into`. Just text
// that fails to parse as an object leaves the record untouched.
bool decodePrefsInto(std::string_view text, Prefs& into, std::optional<WriteOrder>* order) {
  Json object;
  if (!parseObject(text, object)) return false;
  if (object.is_null()) return true;
  // The stamps are the programs' own bookkeeping: one that does not read is no lost content.
  if (const Json* stamps = base::findKey(object, kWriteOrderKey); order != nullptr && stamps != nullptr) {
    // Read into a local first, so stamps that fail to decode leave the caller's `order` as it was.
    WriteOrder read;
    if (readWriteOrder(*stamps, read)) *order = std::move(read);
  }
  bool whole = true;
  // `&=` evaluates its right side even when `whole` is already false, so one bad member does not
  // stop the later ones from being read; `&&` would.
  whole &= base::readMember(object, "dark", into.dark);
  whole &= base::readMember(object, "host", into.host);
  whole &= base::readMember(object, "port", into.port);
  whole &= base::readMember(object, "localPath", into.localPath);
  whole &= base::readMember(object, "remotePath", into.remotePath);
  whole &= readTextMap(object, "remotePaths", into.remotePaths);
  whole &= readTextMap(object, "nicks", into.nicks);
  whole &= base::readMember(object, "localSortKey", into.panes.localSortKey);
  whole &= base::readMember(object, "localSortAsc", into.panes.localSortAsc);
  whole &= base::readMember(object, "remoteSortKey", into.panes.remoteSortKey);
  whole &= base::readMember(object, "remoteSortAsc", into.panes.remoteSortAsc);
  whole &= readIntList(object, "localCols", into.panes.localCols);
  whole &= readIntList(object, "remoteCols", into.panes.remoteCols);
  whole &= base::readMember(object, "showHidden", into.showHidden);
  whole &= readSecrets(object, into);  // left by an earlier version; they leave the file at the next write
  whole &= base::readMember(object, "winW", into.winW);
  whole &= base::readMember(object, "winH", into.winH);
  whole &= base::readMember(object, "homeDark", into.homeDark);
  whole &= readBook(object, into.book);
  whole &= base::readMember(object, "uiScale", into.uiScale);
  whole &= readTextMap(object, "menuDocks", into.menuDocks);
  whole &= base::readMember(object, "menuDock", into.menuDock);
  whole &= base::readMember(object, "relay", into.relay);
  whole &= base::readMember(object, "railFolded", into.railFolded);
  whole &= base::readMember(object, "quietLog", into.quietLog);
  whole &= base::readMember(object, "lang", into.lang);
  return whole;
}

bool decodeSecretsInto(std::string_view text, Prefs& into) {
  Json object;
  if (!parseObject(text, object)) return false;
  if (object.is_null()) return true;
  return readSecrets(object, into);
}

base::Result<std::string> encodePrefsFile(const Prefs& prefs, const WriteOrder* order) {
  // JSON has no NaN or infinity, and the library writes null for them without an error, so the
  // scale would vanish unnoticed.
  if (!std::isfinite(prefs.uiScale)) return base::fail(base::format("prefs: unsupported uiScale value %v", prefs.uiScale));
  // The object keeps insertion order, so the order of these statements is the order in the file.
  OrderedJson out = OrderedJson::object();
  out["dark"] = prefs.dark;
  out["host"] = prefs.host;
  out["port"] = prefs.port;
  out["localPath"] = prefs.localPath;
  out["remotePath"] = prefs.remotePath;
  if (!prefs.remotePaths.empty()) out["remotePaths"] = textMapJson(prefs.remotePaths);
  if (!prefs.nicks.empty()) out["nicks"] = textMapJson(prefs.nicks);
  if (prefs.panes.localSortKey != 0) out["localSortKey"] = prefs.panes.localSortKey;
  // Written even when false: the default is true, so a left-out false would come back as true.
  // "dark" and "remoteSortAsc" are written for the same reason.
  out["localSortAsc"] = prefs.panes.localSortAsc;
  if (prefs.panes.remoteSortKey != 0) out["remoteSortKey"] = prefs.panes.remoteSortKey;
  out["remoteSortAsc"] = prefs.panes.remoteSortAsc;
  if (!prefs.panes.localCols.empty()) out["localCols"] = prefs.panes.localCols;
  if (!prefs.panes.remoteCols.empty()) out["remoteCols"] = prefs.panes.remoteCols;
  // Left out when false, which matches the default. Decoding onto a record where it is already
  // true therefore keeps true.
  if (prefs.showHidden) out["showHidden"] = true;
  // "e2ePin", "e2eKeys" and "grants" belong here in the member order but never reach the file.
  if (prefs.winW != 0) out["winW"] = prefs.winW;
  if (prefs.winH != 0) out["winH"] = prefs.winH;
  if (prefs.homeDark) out["homeDark"] = true;
  if (!prefs.book.empty()) out["book"] = bookJson(prefs.book);
  if (prefs.uiScale != 0) out["uiScale"] = prefs.uiScale;
  if (!prefs.menuDocks.empty()) out["menuDocks"] = textMapJson(prefs.menuDocks);
  if (!prefs.menuDock.empty()) out["menuDock"] = prefs.menuDock;
  if (!prefs.relay.empty()) out["relay"] = prefs.relay;
  if (prefs.railFolded) out["railFolded"] = true;
  if (prefs.quietLog) out["quietLog"] = true;
  if (!prefs.lang.empty()) out["lang"] = prefs.lang;
  if (order != nullptr && !order->empty()) out[kWriteOrderKey] = writeOrderJson(*order);
  return base::dumpIndented(out);
}

// With no secrets set this is an empty object, which decodes as nothing lost and changes nothing.
std::string encodeSecrets(const Prefs& prefs) {
  OrderedJson out = OrderedJson::object();
  if (!prefs.e2ePin.empty()) out["e2ePin"] = prefs.e2ePin;
  if (!prefs.e2eKeys.empty()) out["e2eKeys"] = textMapJson(prefs.e2eKeys);
  if (!prefs.grants.empty()) out["grants"] = textMapJson(prefs.grants);
  return base::dumpIndented(out);
}

Prefs mergeSessionChanges(const Prefs& copy, const Prefs& base, Prefs stored) {
  // Only what the session changed since `base` is its to write: another session or program may
  // have changed the rest since, and the stored value is theirs.
  const auto take = [](const auto& mine, const auto& before, auto& into) {
    // With a `base` width of 800, a copy at 1000 overwrites a stored 900, while a copy still at
    // 800 leaves the 900. If both sides changed the value, the session's wins.
    if (mine != before) into = mine;
  };
  // A member missing from this list keeps its stored value, so a new preference without a writer
  // of its own has to be added here or sessions will not save it.
  take(copy.dark, base.dark, stored.dark);
  take(copy.host, base.host, stored.host);
  take(copy.port, base.port, stored.port);
  take(copy.localPath, base.localPath, stored.localPath);
  take(copy.remotePath, base.remotePath, stored.remotePath);
  // The pane layout is merged field by field, so a changed local sort does not carry along an
  // outdated remote one. Each column list counts as one value.
  take(copy.panes.localSortKey, base.panes.localSortKey, stored.panes.localSortKey);
  take(copy.panes.localSortAsc, base.panes.localSortAsc, stored.panes.localSortAsc);
  take(copy.panes.remoteSortKey, base.panes.remoteSortKey, stored.panes.remoteSortKey);
  take(copy.panes.remoteSortAsc, base.panes.remoteSortAsc, stored.panes.remoteSortAsc);
  take(copy.panes.localCols, base.panes.localCols, stored.panes.localCols);
  take(copy.panes.remoteCols, base.panes.remoteCols, stored.panes.remoteCols);
  take(copy.showHidden, base.showHidden, stored.showHidden);
  take(copy.winW, base.winW, stored.winW);
  take(copy.winH, base.winH, stored.winH);
  take(copy.homeDark, base.homeDark, stored.homeDark);
  take(copy.menuDock, base.menuDock, stored.menuDock);
  // Remembered folders entry by entry: each session remembers its own host's, and the bound on
  // how many hosts keep one holds for the merged map as it did for the session's.
  for (const auto& [host, path] : copy.remotePaths) {
    // An entry equal to the one in `base` is not written, so a folder that another program changed
    // or removed meanwhile stays that way. A new host is refused when the stored map is full; the
    // result is ignored because the folder is then simply not remembered.
    const auto before = base.remotePaths.find(host);
    if (before == base.remotePaths.end() || before->second != path)
      (void)rememberRemoteFolder(stored.remotePaths, host, path);
  }
  // A host in `base` but gone from the copy was removed by this session, so it is erased from the
  // stored map too. Hosts found in the stored map alone are in neither and stay.
  for (const auto& [host, path] : base.remotePaths) {
    if (!copy.remotePaths.contains(host)) stored.remotePaths.erase(host);
  }
  return stored;
}

}  // namespace viewerapp
