// What the file panes take of a host's words about its folders: a path or parent of at most
// kMaxRemotePathBytes (it is shown in the path row, remembered and sent back) — a listing that
// breaks that is refused whole, with a note that says why —, and no entry with a negative size
// (sizes are summed for the selection, the batches and the queue): such an entry is left out,
// the rest is shown, and the pane's note names what was left out, as the drive does. What the
// panes show of the host's names and words is cut with "…" to a length that leaves the rows in
// sight.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "wire/msg.h"

namespace viewerapp {

// Windows allows paths of 32,767 characters; Linux's own limit is far below.
inline constexpr size_t kMaxRemotePathBytes = 32 * 1024;
// A name as a dialog or a note shows it: the longest name Linux and macOS allow, cut beyond.
inline constexpr size_t kMaxShownNameBytes = 256;
// The host's own words in a pane (its error for a listing or a file, a reason): a few lines.
inline constexpr size_t kMaxHostWordsBytes = 400;
// A pane's whole note line, which quotes names, paths and reasons: never more than this.
inline constexpr size_t kMaxPaneNoteBytes = 1024;
// A line about entries left out quotes the first few names, each cut to this length.
inline constexpr size_t kQuotedNames = 3;
inline constexpr size_t kQuotedNameBytes = 48;

// Why a path from the host cannot be taken ("" when it can).
std::string remotePathRefusal(std::string_view path);
// Why entries from the host cannot be taken: the first with a negative size ("" when they can).
// For the remote file calls, where a folder is walked for a batch and must be whole.
std::string entriesRefusal(const std::vector<wire::DirEntry>& entries);
// Why a kFsListing cannot be taken: its path or its parent ("" when it can).
std::string listingRefusal(const wire::Msg& listing);

// A listing's entries as a pane shows them: all but those with a negative size.
std::vector<wire::DirEntry> shownEntries(const std::vector<wire::DirEntry>& entries);
// The pane's note about the entries shownEntries leaves out: how many, and the first names ("" when
// none is left out; its fixed words translated).
std::string leftOutNote(const std::vector<wire::DirEntry>& entries);

// The names a line about entries left out quotes: the first kQuotedNames in quotes, each as
// base::shownText makes it at kQuotedNameBytes, then `andMore` with the count of the rest.
std::string quotedNames(const std::vector<std::string_view>& names, std::string_view andMore = " and %d more");

// A host's name as a note or a dialog shows it (base::shownText at kMaxShownNameBytes).
std::string shownName(std::string_view name);
// The host's error or reason as a pane shows it (base::shownText at kMaxHostWordsBytes).
std::string shownHostWords(std::string_view words);
// A note line as the pane shows it (base::shownText at kMaxPaneNoteBytes).
std::string shownNote(std::string_view note);

}  // namespace viewerapp
