/*
 * Remembers which parts of the preference record this program wrote itself, and copies those parts
 * from its own known record into another one. Two private visitors pair a file key with a getter;
 * marking, unmarking and restoring all walk them, so the three agree on what is tracked. Two
 * records are compared to find what differs: a difference made by a write adds marks, one found at
 * a read removes them. Restoring leaves the marks as they are, so it can be repeated.
 */
#include "viewerapp/session/prefs_own_fields.h"

#include <algorithm>
#include <vector>

#include "viewerapp/session/peer_prefs.h"
#include "viewerapp/session/recent_hosts.h"

namespace viewerapp {
namespace {

// The members written whole, by their file keys; `get` gives the member of a record.
template <typename Visit>
void forEachPlainMember(Visit&& visit) {
  // The getters take `auto&` and return a reference, so the same one compares two const records
  // and assigns into a mutable one in putBack. A member with no line here is neither marked nor
  // restored.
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

// putBack compares this pointer, not its text, to single out the remembered folders: the visitor
// must go on passing this constant, not a second literal.
constexpr const char* kRemotePaths = "remotePaths";

template <typename Visit>
void forEachMapMember(Visit&& visit) {
  visit(kRemotePaths, [](auto& p) -> auto& { return p.remotePaths; });
  visit("nicks", [](auto& p) -> auto& { return p.nicks; });
  visit("menuDocks", [](auto& p) -> auto& { return p.menuDocks; });
}

// The keys held by one map only, or by both with other values.
std::vector<std::string> differingKeys(const TextMap& a, const TextMap& b) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : a) {
    const auto other = b.find(key);
    if (other == b.end() || other->second != value) keys.push_back(key);
  }
  // Keys of both maps were settled above, so this adds only those new in `b`: {x:1, y:2} against
  // {y:3, z:4} gives x, y, then z.
  for (const auto& [key, value] : b) {
    if (!a.contains(key)) keys.push_back(key);
  }
  return keys;
}

// Gives the first entry with exactly this address, or the end of the very `book` passed, which is
// what a caller must compare with.
std::vector<BookEntry>::const_iterator findEntry(const std::vector<BookEntry>& book, const std::string& addr) {
  return std::find_if(book.begin(), book.end(), [&](const BookEntry& entry) { return entry.addr == addr; });
}

std::vector<std::string> differingEntries(const std::vector<BookEntry>& a, const std::vector<BookEntry>& b) {
  std::vector<std::string> addrs;
  for (const BookEntry& entry : a) {
    const auto other = findEntry(b, entry.addr);
    if (other == b.end() || !(*other == entry)) addrs.push_back(entry.addr);
  }
  for (const BookEntry& entry : b) {
    if (findEntry(a, entry.addr) == a.end()) addrs.push_back(entry.addr);
  }
  return addrs;
}

}  // namespace

// Only adds marks: a part this write left alone keeps the mark an earlier write gave it.
void OwnFields::noteWrite(const Prefs& before, const Prefs& after) {
  forEachPlainMember([&](const char* key, auto get) {
    if (get(before) != get(after)) members_.insert(key);
  });
  forEachMapMember([&](const char* key, auto get) {
    // `entries_[key]` is reached only when something differs, so no empty set is created and
    // empty() stays right.
    for (std::string& entry : differingKeys(get(before), get(after))) entries_[key].insert(std::move(entry));
  });
  for (std::string& addr : differingEntries(before.book, after.book)) book_.insert(std::move(addr));
}

void OwnFields::forgetChangedElsewhere(const Prefs& known, const Prefs& read) {
  forEachPlainMember([&](const char* key, auto get) {
    if (get(known) != get(read)) members_.erase(key);
  });
  forEachMapMember([&](const char* key, auto get) {
    const auto marked = entries_.find(key);
    if (marked == entries_.end()) return;
    for (const std::string& entry : differingKeys(get(known), get(read))) marked->second.erase(entry);
    // The last mark takes the map's set with it, since empty() asks whether `entries_` has sets,
    // not what they hold.
    if (marked->second.empty()) entries_.erase(marked);
  });
  for (const std::string& addr : differingEntries(known.book, read.book)) book_.erase(addr);
}

void OwnFields::putBack(const Prefs& known, Prefs& into) const {
  forEachPlainMember([&](const char* key, auto get) {
    if (members_.contains(key)) get(into) = get(known);
  });
  forEachMapMember([&](const char* key, auto get) {
    const auto marked = entries_.find(key);
    if (marked == entries_.end()) return;
    const TextMap& mine = get(known);
    TextMap& target = get(into);
    for (const std::string& entry : marked->second) {
      const auto value = mine.find(entry);
      // Marked but absent from `known` means this program deleted the entry; without the erase the
      // rebuilt record would bring it back.
      if (value == mine.end()) target.erase(entry);
      else if (key == kRemotePaths) (void)rememberRemoteFolder(target, entry, value->second);  // keeps the bound
      else target[entry] = value->second;
    }
  });
  if (book_.empty()) return;
  for (const std::string& addr : book_) {
    const auto mine = findEntry(known.book, addr);
    // Searched afresh for each address, as the erase and push_back below invalidate iterators into
    // `into.book`. An entry found is overwritten where it stands, so its position holds; a missing
    // one goes to the end.
    auto there = std::find_if(into.book.begin(), into.book.end(), [&](const BookEntry& e) { return e.addr == addr; });
    if (mine == known.book.end()) {
      if (there != into.book.end()) into.book.erase(there);
    } else if (there != into.book.end()) {
      *there = *mine;
    } else {
      into.book.push_back(*mine);
    }
  }
  // The loop may have appended past kRecentKeep, so the bound is applied once after it.
  into.book = pruneRecent(std::move(into.book), kRecentKeep);
}

}  // namespace viewerapp
