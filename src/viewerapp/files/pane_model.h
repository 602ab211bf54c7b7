// The rows a file pane shows, made from its raw listing: sorted by one of four keys with folders
// first and the natural name order as tie-break, without hidden entries unless asked for, and
// narrowed by the pane's filter text; and the texts of a row's type, size and date cells. Both
// steps keep their result in the pane's caches (pane_records.h) and redo the work only when
// the listing version, the sort, the hidden switch, the filter text or the listing's length
// changed, so a frame with nothing new sorts and filters nothing.
//
//   const auto& rows = sorted(pane.sorted, listing, listVer, pane.sort);
//   const auto& visible = get(pane.vis, rows, listVer, pane.sort, showHidden, filterText);
//
// Thread: the window task of the tab (the caches belong to its `ui`); the functions without a
// cache are pure and run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "viewerapp/session/dir_listing.h"
#include "viewerapp/files/pane_records.h"
#include "wire/msg.h"

namespace viewerapp {

class App;

int cmpInt64(int64_t a, int64_t b);

// "Folder" for a folder; for a file the upper-cased text after the last "." of its name (not
// looking back past a "/"; at most its first kMaxShownNameBytes, as long as a whole name may be),
// or "File" when there is none or it is empty.
std::string fileType(const wire::DirEntry& entry);

// Whether `a` comes before `b` under `sort`: folders first in both directions, then the key,
// then the natural name order; descending reverses the key and the names, not folders-first.
bool rowBefore(const wire::DirEntry& a, const wire::DirEntry& b, paneSort sort);

// How many comparisons the last sorts made (benchmarks and tests ask; a cache hit makes none).
struct sortCounter {
  int64_t comparisons = 0;
};

// A listing longer than this is sorted on a task of its own when the caller can be told of the
// end: a frame that sorted a million names would hold the window (its close too) for seconds.
inline constexpr size_t kSortInFrameRows = 20'000;

// The listing sorted under `sort`, stably (equal names keep the listing's order). Sorts only
// when the cache is not valid or was made from another version or sort.
const std::vector<wire::DirEntry>& sorted(sortedCache& cache, const std::vector<wire::DirEntry>& entries, int64_t ver,
                                          paneSort sort, sortCounter* counter = nullptr);
// The same for a pane's frame: a listing longer than kSortInFrameRows is sorted on a task. Until
// that ends the listing comes back as it came; `whenSorted` is called (on the task) once the
// sorted rows are there for the next call.
const std::vector<wire::DirEntry>& sorted(sortedCache& cache, const dirListing& entries, int64_t ver, paneSort sort,
                                          std::function<void()> whenSorted);

// What a pane's sort on a task calls at its end: the session's redraw, while the session lives.
std::function<void()> redrawWhenSorted(const std::weak_ptr<App>& session);

// The visible rows of a sorted list: without hidden entries (flagged, or named with a leading
// ".") unless showHidden, then filtered. The cached rows come back while the rows given (the
// same list), the version, the sort, the hidden switch, the filter text and the list's length are
// the ones they were made from.
const std::vector<wire::DirEntry>& get(visCache& cache, const std::vector<wire::DirEntry>& sortedEntries, int64_t ver,
                                       paneSort sort, bool showHidden, std::string_view filter);

// The entries whose name contains the filter (white space trimmed) ignoring case, in order; all
// of them when the trimmed filter is empty. The rows are taken, not copied: the kept ones are
// moved up in place.
std::vector<wire::DirEntry> filterEntries(std::vector<wire::DirEntry> entries, std::string_view filter);

// [SECTION] Row texts (untranslated: the row looks each up whole, but for the count)

// The size cell: a file's size, a folder's "1 item" or "%d items" in the interface language (a
// count filled in is no text the table knows), or "—" with no count.
std::string fileItemCount(const wire::DirEntry& entry);

// The date cell: the local day, month and time ("07 Mar 09:05"), "—" for 0 or below.
std::string zvnFileDate(int64_t mtime);

}  // namespace viewerapp
