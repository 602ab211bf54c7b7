// The rows a pane shows: sort order under each key and direction, the caches that spare a frame
// with nothing new any work, hidden entries and the filter, and the cell texts.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "viewerapp/files/local_zone.h"
#include "viewerapp/files/pane_model.h"
#include "viewerapp/files/peer_listing.h"
#include "viewerapp/window/tab.h"
#include "viewerapp/workspace/files/pane_state.h"

namespace viewerapp {
namespace {

wire::DirEntry file(std::string name, int64_t size = 0, int64_t mtime = 0) {
  return {.Name = std::move(name), .Size = size, .Mtime = mtime};
}
wire::DirEntry folder(std::string name, int64_t items = 0) {
  return {.Name = std::move(name), .IsDir = true, .Items = items};
}

std::vector<std::string> names(const std::vector<wire::DirEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.Name);
  return out;
}

TEST(PaneModelTest, SortsFoldersFirstUnderEveryKeyAndDirection) {
  const std::vector<wire::DirEntry> listing = {
      file("b.txt", 300, 20), folder("zeta"), file("README", 100, 10), file("a.PNG", 300, 30),
      folder("Alpha"),        file("Readme", 100, 40), file("c.fig", 5, 50),
  };
  const struct {
    paneSort sort;
    std::vector<std::string> want;
  } cases[] = {
      {{sortKey::Name, true}, {"Alpha", "zeta", "a.PNG", "b.txt", "c.fig", "README", "Readme"}},
      // Descending reverses the names (equal names keep the listing's order) but not folders-first.
      {{sortKey::Name, false}, {"zeta", "Alpha", "README", "Readme", "c.fig", "b.txt", "a.PNG"}},
      // Largest first; equal sizes in reverse natural name order.
      {{sortKey::Size, false}, {"zeta", "Alpha", "b.txt", "a.PNG", "README", "Readme", "c.fig"}},
      {{sortKey::Size, true}, {"Alpha", "zeta", "c.fig", "README", "Readme", "a.PNG", "b.txt"}},
      {{sortKey::Modified, false}, {"zeta", "Alpha", "c.fig", "Readme", "a.PNG", "b.txt", "README"}},
      // By type label bytes: FIG < File < PNG < TXT.
      {{sortKey::Type, true}, {"Alpha", "zeta", "c.fig", "README", "Readme", "a.PNG", "b.txt"}},
  };
  for (const auto& c : cases) {
    sortedCache cache;
    EXPECT_EQ(names(sorted(cache, listing, 1, c.sort)), c.want) << "key " << sortKeyNumber(c.sort.key) << " asc " << c.sort.asc;
  }
}

TEST(PaneModelTest, ANewSortOnlyWhenTheListingOrTheSortChanged) {
  std::vector<wire::DirEntry> listing;
  for (int i = 0; i < 50; ++i) listing.push_back(file("f" + std::to_string(50 - i)));
  sortedCache cache;
  sortCounter counter;
  EXPECT_EQ(sorted(cache, listing, 7, {}, &counter).front().Name, "f1");
  const int64_t first = counter.comparisons;
  EXPECT_GT(first, 0);

  listing.push_back(file("f0"));  // a change the version does not announce is not looked at
  EXPECT_EQ(sorted(cache, listing, 7, {}, &counter).size(), 50u);
  EXPECT_EQ(counter.comparisons, first) << "a frame with nothing new compares nothing";

  EXPECT_EQ(sorted(cache, listing, 8, {}, &counter).front().Name, "f0");
  EXPECT_EQ(sorted(cache, listing, 8, {sortKey::Name, false}, &counter).front().Name, "f50");
  EXPECT_GT(counter.comparisons, first);
}

// A listing too long to sort inside a frame is sorted on a task: the frame gets the rows as they
// came at once (a frame that sorted a million names held the window, its close too, for
// seconds), and the sorted rows once the task says they are there. A sort for an older listing or
// order is never shown for a newer one.
TEST(PaneModelTest, ALongListingIsSortedOnATaskWhileTheFrameShowsItAsItCame) {
  std::vector<wire::DirEntry> rows;
  for (size_t i = kSortInFrameRows + 1000; i > 0; --i) rows.push_back(file("f" + std::to_string(i)));
  const dirListing listing(rows);
  sortedCache cache;
  std::mutex mutex;
  std::condition_variable told;
  int sortsDone = 0;  // guarded by mutex
  auto whenSorted = [&] {
    std::lock_guard lock(mutex);
    ++sortsDone;
    told.notify_all();
  };
  auto waitForSorts = [&](int count) {
    std::unique_lock lock(mutex);
    return told.wait_for(lock, std::chrono::seconds(60), [&] { return sortsDone >= count; });
  };

  const auto& first = sorted(cache, listing, 1, {}, whenSorted);
  EXPECT_EQ(first.data(), listing.all().data()) << "the listing as it came";
  EXPECT_EQ(first.front().Name, "f21000");
  ASSERT_TRUE(waitForSorts(1));
  const auto& done = sorted(cache, listing, 1, {}, whenSorted);
  EXPECT_EQ(done.front().Name, "f1");
  EXPECT_EQ(done.back().Name, "f21000");
  EXPECT_EQ(sorted(cache, listing, 1, {}, whenSorted).data(), done.data()) << "kept while nothing changed";

  // Another order, then a newer listing before that task could end: the newer one comes as it
  // came, then sorted, and never in the older sort's order.
  EXPECT_EQ(sorted(cache, listing, 1, {sortKey::Name, false}, whenSorted).data(), listing.all().data());
  rows.push_back(file("f0"));
  const dirListing newer(rows);
  bool sortedNewer = false;
  for (int sorts = 2; sorts <= 3 && !sortedNewer; ++sorts) {
    const auto& shown = sorted(cache, newer, 2, {}, whenSorted);
    ASSERT_EQ(shown.size(), rows.size());
    sortedNewer = shown.front().Name == "f0";
    if (!sortedNewer) {
      EXPECT_EQ(shown.data(), newer.all().data()) << "as it came until its own sort is there";
      ASSERT_TRUE(waitForSorts(sorts));
    }
  }
  if (!sortedNewer) sortedNewer = sorted(cache, newer, 2, {}, whenSorted).front().Name == "f0";
  EXPECT_TRUE(sortedNewer);

  // A short listing is sorted in the frame, as ever.
  const dirListing few({file("b"), file("a")});
  EXPECT_EQ(names(sorted(cache, few, 3, {}, whenSorted)), (std::vector<std::string>{"a", "b"}));
}

TEST(PaneModelTest, VisibleRowsLeaveOutHiddenEntriesAndFollowTheFilter) {
  wire::DirEntry flagged = file("desktop.ini");
  flagged.Hidden = true;
  const std::vector<wire::DirEntry> rows = {folder(".git"), file("report.pdf"), flagged, file("notes.txt")};
  const struct {
    bool showHidden;
    std::string filter;
    std::vector<std::string> want;
  } cases[] = {
      {false, "", {"report.pdf", "notes.txt"}},
      {false, "   ", {"report.pdf", "notes.txt"}},
      {false, " PDF ", {"report.pdf"}},
      {true, "", {".git", "report.pdf", "desktop.ini", "notes.txt"}},
      {true, "I", {".git", "desktop.ini"}},
      {false, "zzz", {}},
  };
  for (const auto& c : cases) {
    visCache cache;
    EXPECT_EQ(names(get(cache, rows, 1, {}, c.showHidden, c.filter)), c.want)
        << "hidden " << c.showHidden << " filter '" << c.filter << "'";
  }
}

TEST(PaneModelTest, VisibleRowsAreRemadeWhenAnythingTheyWereMadeFromChanged) {
  std::vector<wire::DirEntry> rows = {file("a"), file(".b")};
  visCache cache;
  EXPECT_EQ(get(cache, rows, 1, {}, false, "").size(), 1u);
  rows[1].Name = "c";  // unannounced: the cached rows stand
  EXPECT_EQ(names(get(cache, rows, 1, {}, false, "")), std::vector<std::string>{"a"});
  rows[1].Name = ".b";
  EXPECT_EQ(get(cache, rows, 1, {}, true, "").size(), 2u) << "the hidden switch";
  EXPECT_EQ(get(cache, rows, 1, {}, true, "b").size(), 1u) << "the filter";
  rows.push_back(file("ab"));
  EXPECT_EQ(get(cache, rows, 1, {}, true, "b").size(), 2u) << "the sorted list's length";
  rows[0].Name = "b";
  EXPECT_EQ(get(cache, rows, 2, {}, true, "b").size(), 3u) << "the version";
  rows.pop_back();
  rows.push_back(file("xy"));
  EXPECT_EQ(get(cache, rows, 2, {sortKey::Size, true}, true, "b").size(), 2u) << "the sort";
}

TEST(PaneModelTest, TypeLabels) {
  const struct {
    wire::DirEntry entry;
    std::string want;
  } cases[] = {
      {folder("photos.2024"), "Folder"}, {file("report.pdf"), "PDF"}, {file("archive.tar.gz"), "GZ"},
      {file(".profile"), "PROFILE"},     {file("Makefile"), "File"},  {file("ends.with."), "File"},
      {file("dir.d/name"), "File"},      {file("a.b/c.Md"), "MD"},    {file("caf\u00e9.\u00e9x"), "\u00c9X"},
      // A host's name of megabytes: its type is as long as a whole name may be.
      {file("a." + std::string(2 * 1024 * 1024, 'x')), std::string(kMaxShownNameBytes, 'X')},
  };
  for (const auto& c : cases) EXPECT_EQ(fileType(c.entry), c.want) << c.entry.Name;
}

TEST(PaneModelTest, SizeCellTexts) {
  EXPECT_EQ(fileItemCount(file("a", 1536)), "1 KB");
  EXPECT_EQ(fileItemCount(file("empty", 0)), "0 B");
  EXPECT_EQ(fileItemCount(folder("one", 1)), "1 item");
  EXPECT_EQ(fileItemCount(folder("many", 12)), "12 items");
  EXPECT_EQ(fileItemCount(folder("uncounted", 0)), "—");
}

TEST(PaneModelTest, DateCellInLocalTime) {
  {
    const localZone utc("UTC");
    EXPECT_EQ(zvnFileDate(1709802300), "07 Mar 09:05");  // 2024-03-07 09:05 UTC
  }
  const localZone india("IST-5:30");  // a zone that needs no zone files
  EXPECT_EQ(zvnFileDate(1709802300), "07 Mar 14:35");
  EXPECT_EQ(zvnFileDate(0), "—");
  EXPECT_EQ(zvnFileDate(-5), "—");
}

TEST(PaneModelTest, StoredColumnWidthsOutsideTheirRangeKeepTheDefaults) {
  fileColumns columns;
  applyColumnPrefs({30, 124, 500}, columns.W);
  EXPECT_EQ(columns.W, (std::array<int, kDataColumnCount>{72, 124, 88}));
  applyColumnPrefs({46, 280, 100}, columns.W);
  EXPECT_EQ(columns.W, (std::array<int, kDataColumnCount>{46, 280, 100}));
  applyColumnPrefs({60, 60}, columns.W);
  EXPECT_EQ(columns.W, (std::array<int, kDataColumnCount>{46, 280, 100})) << "a list of two is not taken";
}

}  // namespace
}  // namespace viewerapp
