// The recent-host book ("book" of the preferences): hosts this viewer reached, when, the name
// they gave and the path kind that last worked. An entry's address is the target's entry name
// (targetEntryName): a host reached on a port other than the default has an entry of its own. Entries marked favourite are never pruned;
// the others are kept to the 20 seen most recently. The session's writers (rememberHost,
// rememberPath of App) re-read and rewrite the file under the preferences lock.
#pragma once

#include <vector>

#include "viewerapp/session/prefs.h"

namespace viewerapp {

inline constexpr size_t kRecentKeep = 20;

// Drops the oldest non-favourite entries beyond `keep` (by lastSeen, most recent first, ties in
// book order); everything that stays keeps its relative order.
std::vector<BookEntry> pruneRecent(std::vector<BookEntry> book, size_t keep);

}  // namespace viewerapp
