/*
 * Gives each separately saved part of the preferences record, a plain member or one entry of a map
 * or of the book, a stamp that tells which of two programs' values is newer. Two visitor tables
 * and one walk over entries name the parts, and the stamping, comparing and copying code goes
 * through them. A save takes a new stamp above those it read, marks the parts that differ, and
 * later the program's own stamps are compared with the file's to put back or give up a part. A
 * missing stamp counts as 0, below any valid one. The last functions turn the stamps into JSON and
 * back.
 */
#include "viewerapp/session/prefs_write_order.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "viewerapp/session/peer_prefs.h"
#include "viewerapp/session/recent_hosts.h"

namespace viewerapp {
namespace {

// The members written whole, by their file keys; `get` gives the member of a record.
template <typename Visit>
void forEachPlainMember(Visit&& visit) {
  // The accessors are generic and return a reference, so one row serves for comparing const
  // records and for assigning into a mutable one. A member without a row here would be neither
  // stamped nor put back, and its stamp would be passed over on reading.
  visit("dark", [](auto& p) -> auto& { return p.dark; });
  visit("host", [](auto& p) -> auto& { return p.host; });
  visit("port", [](auto& p) -> auto& { return p.port; });
  visit("localPath", [](auto& p) -> auto& { return p.localPath; });
  visit("remotePath", [](auto& p) -> auto& { return p.remotePath; });
  visit("localSortKey", [](auto& p) -> auto& { return p.panes.localSortKey; });
  visit("localSortAsc", [](auto& p) -> auto& { return p.panes.localSortAsc; });
  visit("remoteSortKey", [](auto& p) -> auto& { return p.panes.remoteSortKey; });
  visit("remoteSortAsc", [](auto& p) -> auto& { return p.panes.remoteSortAsc; });
  visit("localCols", [](auto& p) -> auto& { return p.panes.localCols; });
  visit("remoteCols", [](auto& p) -> auto& { return p.panes.remoteCols; });
  visit("showHidden", [](auto& p) -> auto& { return p.showHidden; });
  visit("winW", [](auto& p) -> auto& { return p.winW; });
  visit("winH", [](auto& p) -> auto& { return p.winH; });
  visit("homeDark", [](auto& p) -> auto& { return p.homeDark; });
  visit("uiScale", [](auto& p) -> auto& { return p.uiScale; });
  visit("menuDock", [](auto& p) -> auto& { return p.menuDock; });
  visit("relay", [](auto& p) -> auto& { return p.relay; });
  visit("railFolded", [](auto& p) -> auto& { return p.railFolded; });
  visit("quietLog", [](auto& p) -> auto& { return p.quietLog; });
  visit("lang", [](auto& p) -> auto& { return p.lang; });
}

constexpr const char* kRemotePaths = "remotePaths";
constexpr const char* kBook = "book";

template <typename Visit>
void forEachMapMember(Visit&& visit) {
  // These names share one flat JSON object with the plain members' keys in the stored stamps, so a
  // name may stand in only one of the two tables.
  visit(kRemotePaths, [](auto& p) -> auto& { return p.remotePaths; });
  visit("nicks", [](auto& p) -> auto& { return p.nicks; });
  visit("menuDocks", [](auto& p) -> auto& { return p.menuDocks; });
}

bool isPlainMember(const std::string& key) {
  // The visitor cannot end the walk early, so the result is gathered with "or" over the whole
  // table.
  bool found = false;
  forEachPlainMember([&](const char* name, auto) { found = found || key == name; });
  return found;
}

bool hasEntries(const std::string& key) {
  bool found = key == kBook;
  forEachMapMember([&](const char* name, auto) { found = found || key == name; });
  return found;
}

std::vector<BookEntry>::const_iterator findEntry(const std::vector<BookEntry>& book, const std::string& addr) {
  return std::find_if(book.begin(), book.end(), [&](const BookEntry& entry) { return entry.addr == addr; });
}

// The value of one entry part, or none when the record lacks it.
std::optional<std::string> mapEntry(const TextMap& map, const std::string& key) {
  const auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

// Returns a copy, so that a comparison covers the whole entry: a book entry is one part, and a
// change to any compared field of it counts as a change of the entry.
std::optional<BookEntry> bookEntry(const std::vector<BookEntry>& book, const std::string& addr) {
  const auto found = findEntry(book, addr);
  if (found == book.end()) return std::nullopt;
  return *found;
}

// Calls visit(member, key, whether a and b hold the same value) for every entry part either
// record holds.
template <typename Visit>
void forEachEntryPart(const Prefs& a, const Prefs& b, Visit&& visit) {
  forEachMapMember([&](const char* member, auto get) {
    const TextMap& first = get(a);
    const TextMap& second = get(b);
    // An absent key gives an empty optional, which equals no string, so an entry missing from b
    // counts as different even when its value is an empty string. The second loop then visits only
    // keys that a lacks, so no map key is visited twice.
    for (const auto& [key, value] : first) visit(member, key, mapEntry(second, key) == value);
    for (const auto& [key, value] : second) {
      if (!first.contains(key)) visit(member, key, false);
    }
  });
  for (const BookEntry& entry : a.book) visit(kBook, entry.addr, bookEntry(b.book, entry.addr) == entry);
  for (const BookEntry& entry : b.book) {
    if (findEntry(a.book, entry.addr) == a.book.end()) visit(kBook, entry.addr, false);
  }
}

bool holdsEntry(const Prefs& record, const std::string& member, const std::string& key) {
  if (member == kBook) return findEntry(record.book, key) != record.book.end();
  bool held = false;
  forEachMapMember([&](const char* name, auto get) { held = held || (member == name && get(record).contains(key)); });
  return held;
}

void copyPlainMember(const std::string& key, const Prefs& from, Prefs& into) {
  forEachPlainMember([&](const char* name, auto get) {
    if (key == name) get(into) = get(from);
  });
}

// Copies one entry part; one `from` lacks is removed. The remembered folders keep their bound.
void copyEntry(const std::string& member, const std::string& key, const Prefs& from, Prefs& into) {
  if (member == kBook) {
    // The book is a vector searched by address, so an entry already there is replaced in its place
    // and keeps its position, while a new one goes to the end. This can lengthen the book; the
    // caller prunes it.
    const auto mine = findEntry(from.book, key);
    auto there = std::find_if(into.book.begin(), into.book.end(), [&](const BookEntry& e) { return e.addr == key; });
    if (mine == from.book.end()) {
      if (there != into.book.end()) into.book.erase(there);
    } else if (there != into.book.end()) {
      *there = *mine;
    } else {
      into.book.push_back(*mine);
    }
    return;
  }
  forEachMapMember([&](const char* name, auto get) {
    if (member != name) return;
    // Taken by value before the target changes; an empty optional is how a removal travels from
    // one record to the other.
    const std::optional<std::string> value = mapEntry(get(from), key);
    TextMap& target = get(into);
    if (!value) target.erase(key);
    else if (member == kRemotePaths) (void)rememberRemoteFolder(target, key, *value);
    else target[key] = *value;
  });
}

// 0 stands for "no stamp". It is free for that because readStamp accepts nothing below 1, so a
// part without a stamp loses to one that has any.
uint64_t stampIn(const std::map<std::string, uint64_t>& stamps, const std::string& key) {
  const auto found = stamps.find(key);
  return found == stamps.end() ? 0 : found->second;
}

uint64_t entryStamp(const WriteOrder& order, const std::string& member, const std::string& key) {
  const auto entries = order.entries.find(member);
  return entries == order.entries.end() ? 0 : stampIn(entries->second, key);
}

// The JSON library keeps signed and unsigned integers apart, so both are handled, and the signed
// value is checked to be positive before the cast, where -1 would turn into a huge stamp.
// Fractions, strings and out-of-range numbers give no stamp.
std::optional<uint64_t> readStamp(const base::Json& value) {
  if (value.is_number_unsigned()) {
    const uint64_t stamp = value.get<uint64_t>();
    if (stamp >= 1 && stamp <= kMaxWriteStamp) return stamp;
  } else if (value.is_number_integer()) {
    const int64_t stamp = value.get<int64_t>();
    if (stamp >= 1 && static_cast<uint64_t>(stamp) <= kMaxWriteStamp) return static_cast<uint64_t>(stamp);
  }
  return std::nullopt;
}

}  // namespace

uint64_t WriteOrder::newest() const {
  uint64_t newest = 0;
  for (const auto& [key, stamp] : members) newest = std::max(newest, stamp);
  for (const auto& [member, stamps] : entries) {
    for (const auto& [key, stamp] : stamps) newest = std::max(newest, stamp);
  }
  return newest;
}

// Takes the wall clock in microseconds, but at least one more than the newest stamp read, so a
// clock set back cannot make a later write look older. With a newest stamp of 500 and a clock at
// 300 the result is 501. A clock before the epoch counts as 0, which still gives at least 1.
uint64_t writeStamp(const WriteOrder& read, const base::Clock& clock) {
  const auto sinceEpoch = clock.wallNow().time_since_epoch();
  const int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
  const uint64_t now = micros > 0 ? static_cast<uint64_t>(micros) : 0;
  // At the top of the range (only a hand-made stamp gets there) writes tie, and a tie puts nothing back.
  return std::min(std::max(now, read.newest() + 1), kMaxWriteStamp);
}

// An entry that is in before but not in after is stamped as well. That stamp without an entry is
// the record of the removal, and it keeps an older value held elsewhere from coming back.
void stampChanges(const Prefs& before, const Prefs& after, uint64_t stamp, WriteOrder& order) {
  forEachPlainMember([&](const char* key, auto get) {
    if (get(before) != get(after)) order.members[key] = stamp;
  });
  forEachEntryPart(before, after, [&](const char* member, const std::string& key, bool same) {
    if (!same) order.entries[member][key] = stamp;
  });
}

// Compares this program's own stamps with the file's, part by part. With an own stamp of 40, a
// file stamp of 60 means a later write won, so the part leaves mine; 25 means an older value came
// back, so the value from known is copied in; 40 changes nothing. For that, known must still hold
// the values that mine's stamps belong to.
void reconcileOwnParts(WriteOrder& mine, const Prefs& known, Prefs& record, WriteOrder& order) {
  for (auto it = mine.members.begin(); it != mine.members.end();) {
    const uint64_t there = stampIn(order.members, it->first);
    if (there > it->second) {
      it = mine.members.erase(it);
      continue;
    }
    if (there < it->second) {
      copyPlainMember(it->first, known, record);
      // The part gets its old stamp back, not a new one: it is the same write as before, and a
      // program that wrote the part later than that must still win.
      order.members[it->first] = it->second;
    }
    ++it;
  }
  bool bookPutBack = false;
  for (auto member = mine.entries.begin(); member != mine.entries.end();) {
    auto& stamps = member->second;
    for (auto it = stamps.begin(); it != stamps.end();) {
      const uint64_t there = entryStamp(order, member->first, it->first);
      if (there > it->second) {
        it = stamps.erase(it);
        continue;
      }
      if (there < it->second) {
        // When known lacks the entry this deletes it from record, so an own removal is put back
        // just as an own value is.
        copyEntry(member->first, it->first, known, record);
        order.entries[member->first][it->first] = it->second;
        bookPutBack = bookPutBack || member->first == kBook;
      }
      ++it;
    }
    // Members left without stamps are dropped from mine; the iterator moves on either by the erase
    // or by std::next, never both.
    member = stamps.empty() ? mine.entries.erase(member) : std::next(member);
  }
  // Done once after the loop, since each entry put back may have lengthened the book.
  if (bookPutBack) record.book = pruneRecent(std::move(record.book), kRecentKeep);
}

// Goes by values, not stamps: where the record read differs from what this program held, the
// stored value is no longer its own, and keeping the stamp would let a later reconcile claim it.
void forgetChangedParts(WriteOrder& mine, const Prefs& known, const Prefs& read) {
  forEachPlainMember([&](const char* key, auto get) {
    if (get(known) != get(read)) mine.members.erase(key);
  });
  forEachEntryPart(known, read, [&](const char* member, const std::string& key, bool same) {
    // Looked up anew on each visit, because the erase below may have removed the whole member on
    // an earlier one.
    const auto stamps = mine.entries.find(member);
    if (same || stamps == mine.entries.end()) return;
    stamps->second.erase(key);
    if (stamps->second.empty()) mine.entries.erase(stamps);
  });
}

WriteOrder rebuiltOrder(const Prefs& known, const WriteOrder& knownOrder, const Prefs& rebuilt,
                        const WriteOrder& fileOrder) {
  // Starts from the known stamps and takes the file's only for parts whose value came out
  // different. Where the file has no stamp for such a part, the known one stays.
  WriteOrder order = knownOrder;
  forEachPlainMember([&](const char* key, auto get) {
    if (get(known) == get(rebuilt)) return;
    if (const uint64_t stamp = stampIn(fileOrder.members, key)) order.members[key] = stamp;
  });
  forEachEntryPart(known, rebuilt, [&](const char* member, const std::string& key, bool same) {
    if (same) return;
    if (const uint64_t stamp = entryStamp(fileOrder, member, key)) order.entries[member][key] = stamp;
  });
  // A removal neither record shows: the newer stamp of it stands.
  for (const auto& [member, stamps] : fileOrder.entries) {
    for (const auto& [key, stamp] : stamps) {
      // The walk above sees only entries that one of the records holds, so removals need this
      // pass. Say a removal is stamped 30 in known and 45 in the file: 45 is kept, and a program
      // whose own value of the entry is stamped 40 gives it up instead of putting it back.
      if (entryStamp(order, member, key) >= stamp) continue;
      if (!holdsEntry(known, member, key) && !holdsEntry(rebuilt, member, key)) order.entries[member][key] = stamp;
    }
  }
  return order;
}

// Stamps of removed entries would otherwise pile up with each entry ever deleted. Only these are
// bounded; the stamp of an entry that record still holds stays whatever their number.
void boundRemovedStamps(const Prefs& record, WriteOrder& order) {
  for (auto member = order.entries.begin(); member != order.entries.end();) {
    std::vector<std::pair<uint64_t, std::string>> removed;
    for (const auto& [key, stamp] : member->second) {
      if (!holdsEntry(record, member->first, key)) removed.emplace_back(stamp, key);
    }
    if (removed.size() > kMaxRemovedEntryStamps) {
      // Newest first, so the oldest removals go: with a bound of 2 and stamps 9, 7 and 4, the 4 is
      // erased. Equal stamps are ordered by key, which makes the choice the same on each run.
      std::sort(removed.begin(), removed.end(), std::greater<>());
      for (size_t i = kMaxRemovedEntryStamps; i < removed.size(); ++i) member->second.erase(removed[i].second);
    }
    member = member->second.empty() ? order.entries.erase(member) : std::next(member);
  }
}

base::OrderedJson writeOrderJson(const WriteOrder& order) {
  base::OrderedJson out = base::OrderedJson::object();
  for (const auto& [key, stamp] : order.members) out[key] = stamp;
  for (const auto& [member, stamps] : order.entries) {
    base::OrderedJson entries = base::OrderedJson::object();
    for (const auto& [key, stamp] : stamps) entries[key] = stamp;
    out[member] = std::move(entries);
  }
  return out;
}

// Returns false and leaves out untouched when the value is no object. Inside an object, unknown
// keys and bad stamps are skipped one by one, so a single bad stamp does not cost the others.
bool readWriteOrder(const base::Json& member, WriteOrder& out) {
  if (!member.is_object()) return false;
  WriteOrder order;
  for (auto it = member.begin(); it != member.end(); ++it) {
    // The shape must fit the key: a number under a map member or an object under a plain one
    // matches neither branch and is dropped.
    if (it->is_object() && hasEntries(it.key())) {
      for (auto entry = it->begin(); entry != it->end(); ++entry) {
        if (const auto stamp = readStamp(*entry)) order.entries[it.key()][entry.key()] = *stamp;
      }
    } else if (const auto stamp = readStamp(*it); stamp && isPlainMember(it.key())) {
      order.members[it.key()] = *stamp;
    }
  }
  out = std::move(order);
  return true;
}

}  // namespace viewerapp
