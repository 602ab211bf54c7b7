// The recent-host book, the memory of the path that worked per target and of the remote folder
// last listed.
#include "viewerapp/session/recent_hosts.h"

#include <algorithm>
#include <chrono>
#include <numeric>

#include "viewerapp/session/app.h"
#include "viewerapp/session/path_kinds.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {

// Ranks only the non-favourites, so a favourite neither falls out nor uses up a place: with `keep`
// 20, 5 favourites and 22 others, the two others seen longest ago go and 25 entries stay.
std::vector<BookEntry> pruneRecent(std::vector<BookEntry> book, size_t keep) {
  std::vector<size_t> plain;
  for (size_t i = 0; i < book.size(); ++i) {
    if (!book[i].fav) plain.push_back(i);
  }
  if (plain.size() <= keep) return book;
  // Sorting positions instead of entries leaves the book in its own order. Among equal lastSeen
  // values the stable sort puts the later entry last, so that one is dropped first.
  std::stable_sort(plain.begin(), plain.end(),
                   [&book](size_t a, size_t b) { return book[a].lastSeen > book[b].lastSeen; });
  std::vector<bool> dropped(book.size(), false);
  for (size_t i = keep; i < plain.size(); ++i) dropped[plain[i]] = true;
  std::vector<BookEntry> kept;
  // Cannot wrap below zero: the early return above leaves only plain.size() > keep.
  kept.reserve(book.size() - (plain.size() - keep));
  for (size_t i = 0; i < book.size(); ++i) {
    if (!dropped[i]) kept.push_back(std::move(book[i]));
  }
  return kept;
}

// Works on the book as the file holds it, not on prefs_.book, so entries another program wrote
// survive. `mu` is released before the preferences lock is taken and locked again only after that
// one is let go.
void App::rememberHost() {
  std::string target, remoteName;
  {
    std::lock_guard lock(mu);
    target = targetEntryName(host_, port_);  // two hosts behind one address keep a name each
    remoteName = report_.remoteName;
  }
  if (target.empty()) return;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(clock_.wallNow().time_since_epoch()).count();
  const std::string name = remoteName.empty() ? target : remoteName;
  std::vector<BookEntry> written;
  {
    const PrefsUpdateLock held = prefsStore_.lockForUpdate();
    Prefs stored = prefsStore_.readPrefsForUpdate(held);
    auto it = std::find_if(stored.book.begin(), stored.book.end(),
                           [&](const BookEntry& entry) { return entry.addr == target; });
    if (it != stored.book.end()) {
      // A name equal to the address is the filler rememberPath gives a new entry, so the reported
      // name may replace it. Any other name stays, even when the host now reports a different one.
      if (it->name.empty() || it->name == it->addr) it->name = name;
      it->lastSeen = now;
    } else {
      BookEntry entry;
      entry.addr = target;
      entry.name = name;
      entry.lastSeen = now;
      stored.book.push_back(std::move(entry));
    }
    stored.book = pruneRecent(std::move(stored.book), kRecentKeep);
    (void)prefsStore_.writePrefsLocked(stored);  // a failed write is not reported
    written = std::move(stored.book);
  }
  prefsStore_.dropBookNameCache();
  {
    std::lock_guard lock(mu);
    prefs_.book = std::move(written);
  }
  invalidate();
}

// A kind that is neither peer nor direct is stored as an empty string, so it clears what an
// existing entry remembered and creates no entry for an unknown target.
void App::rememberPath(const std::string& target, const std::string& kind) {
  if (target.empty()) return;
  const std::string remembered = isPeerPathKind(kind) || isDirectPathKind(kind) ? kind : std::string();
  std::vector<BookEntry> book;
  {
    const PrefsUpdateLock held = prefsStore_.lockForUpdate();
    Prefs stored = prefsStore_.readPrefsForUpdate(held);
    auto it = std::find_if(stored.book.begin(), stored.book.end(),
                           [&](const BookEntry& entry) { return entry.addr == target; });
    if (it != stored.book.end()) {
      // An unchanged kind costs no file write.
      if (it->lastPath != remembered) {
        it->lastPath = remembered;
        (void)prefsStore_.writePrefsLocked(stored);
      }
    } else if (!remembered.empty()) {
      BookEntry entry;
      entry.addr = target;
      entry.name = target;
      entry.lastPath = remembered;
      stored.book.push_back(std::move(entry));  // no pruning here: lastSeen 0 goes first next time
      (void)prefsStore_.writePrefsLocked(stored);
    }
    book = std::move(stored.book);
  }
  std::lock_guard lock(mu);
  prefs_.book = std::move(book);
}

void App::rememberHostFolder(const std::string& path) {
  bool remembered;
  {
    std::lock_guard lock(mu);
    remembered = rememberRemoteFolder(prefs_.remotePaths, splitZVNTarget(host_).first, path);
  }
  if (remembered) savePrefs();
}

// An unknown target and an entry without a remembered path both give an empty string.
std::string App::recalledPath(const std::string& target) const {
  std::lock_guard lock(mu);
  for (const BookEntry& entry : prefs_.book) {
    if (entry.addr == target) return entry.lastPath;
  }
  return "";
}

}  // namespace viewerapp
