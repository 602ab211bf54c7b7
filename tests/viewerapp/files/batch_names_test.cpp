// Names in a batch: clashes on hosts that do and do not fold case, the free names of Keep both on
// either side, the prompt's lines, Skip existing, and uploads already under way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "support/temp_dir.h"
#include "viewerapp/files/batch_names.h"
#include "viewerapp/files/local_zone.h"

namespace viewerapp {
namespace {

std::vector<wire::DirEntry> listing(std::initializer_list<const char*> names) {
  std::vector<wire::DirEntry> out;
  for (const char* n : names) out.push_back({.Name = n});
  return out;
}

// Both indexes hold the same entries, so a different answer comes from the separator alone. A
// match returns the entry in the host's own spelling, which is why asking for Report.TXT gives
// report.txt.
TEST(BatchNamesTest, ClashesFoldCaseOnlyOnBackslashHosts) {
  const auto entries = listing({"report.txt", "\u00c9t\u00e9.doc"});
  const remoteNames windows('\\', entries);
  const remoteNames posix('/', entries);
  EXPECT_TRUE(windows.get("Report.TXT").has_value());
  EXPECT_EQ(windows.get("Report.TXT")->Name, "report.txt");
  EXPECT_TRUE(windows.has("\u00e9T\u00c9.DOC")) << "beyond ASCII too";
  EXPECT_FALSE(posix.has("Report.TXT"));
  EXPECT_TRUE(posix.has("report.txt"));
}

// A chosen name goes into the index, so the order of these calls matters: a.txt and a (1).txt are
// listed, the first call gets (2) and, with that now taken, the second gets (3).
TEST(BatchNamesTest, KeepBothFindsTheNextFreeRemoteNameAndTakesIt) {
  remoteNames index('/', listing({"a.txt", "a (1).txt", "notes"}));
  EXPECT_EQ(uniqueRemoteName(&index, "a.txt"), "a (2).txt");
  EXPECT_EQ(uniqueRemoteName(&index, "a.txt"), "a (3).txt") << "a second item of the batch";
  EXPECT_EQ(uniqueRemoteName(&index, "notes"), "notes (1)");
  EXPECT_EQ(uniqueRemoteName(&index, "fresh.txt"), "fresh.txt");
  EXPECT_EQ(uniqueRemoteName(&index, "fresh.txt"), "fresh (1).txt") << "a free name is taken once chosen";
  EXPECT_EQ(uniqueRemoteName(nullptr, "a.txt"), "a.txt");

  remoteNames windows('\\', listing({"A.TXT"}));
  EXPECT_EQ(uniqueRemoteName(&windows, "a.txt"), "a (1).txt");

  // The search ends at 999: f (1000) would be free here, but the clashing name is returned
  // instead, so a result is no proof of a free name.
  std::vector<wire::DirEntry> full = listing({"f"});
  for (int n = 1; n <= 999; ++n) full.push_back({.Name = "f (" + std::to_string(n) + ")"});
  remoteNames crowded('/', full);
  EXPECT_EQ(uniqueRemoteName(&crowded, "f"), "f") << "every number taken: the name stays";
}

TEST(BatchNamesTest, ExtensionsSplitAtTheLastDotOfTheLastElement) {
  // A leading dot counts as the split and leaves .profile an empty stem, while the dot in dir.d is
  // ignored because it lies before the last slash.
  const struct {
    std::string name, stem, ext;
  } cases[] = {
      {"a.txt", "a", ".txt"}, {"archive.tar.gz", "archive.tar", ".gz"}, {"Makefile", "Makefile", ""},
      {".profile", "", ".profile"}, {"dir.d/name", "dir.d/name", ""},
  };
  for (const auto& c : cases) {
    const stemAndExt got = splitExtension(c.name);
    EXPECT_EQ(got.stem, c.stem) << c.name;
    EXPECT_EQ(got.ext, c.ext) << c.name;
  }
}

TEST(BatchNamesTest, LocalFreeNames) {
  testsupport::TempDir dir;
  ASSERT_TRUE(base::writeFile(dir.path() + "/x.log", "old"));
  ASSERT_TRUE(base::makeDirs(dir.path() + "/photos"));
  ASSERT_TRUE(base::makeDirs(dir.path() + "/photos (1)"));
  // The link's target does not exist, so a check that follows links would call the name free; the
  // last expectation needs the link itself to count.
  std::filesystem::create_symlink("nowhere", dir.path() + "/link.log");

  // Keep both numbers every file at the top of a download batch, clashing or not.
  EXPECT_EQ(uniqueLocalPath(dir.path(), "x.log").value(), dir.path() + "/x (1).log");
  EXPECT_EQ(uniqueLocalPath(dir.path(), "y.log").value(), dir.path() + "/y (1).log");
  ASSERT_TRUE(base::writeFile(dir.path() + "/x (1).log", "kept before"));
  EXPECT_EQ(uniqueLocalPath(dir.path(), "x.log").value(), dir.path() + "/x (2).log");
  EXPECT_EQ(uniqueLocalDir(dir.path(), "photos"), dir.path() + "/photos (2)");
  EXPECT_EQ(uniqueLocalDir(dir.path(), "music"), dir.path() + "/music") << "folders keep a free plain name";
  EXPECT_EQ(uniqueLocalDir(dir.path(), "link.log"), dir.path() + "/link.log (1)") << "a dangling link is taken";
}

TEST(BatchNamesTest, PromptLinesShowSixClashesAndCountTheRest) {
  // The expected times are in UTC: 1709802300 is 7 March 09:05 and 1709888700 is exactly one day
  // later.
  const localZone utc("UTC");
  // Two known and different times decide between newer and older. When they are equal or one is 0,
  // shown as a dash, the sizes decide, as in c.txt (10 and 10) and d.txt (10 and 11).
  const struct {
    xferConflict conflict;
    std::string want;
  } cases[] = {
      {{"a.txt", false, 1024, 2048, 1709802300, 1709888700},
       "a.txt — 1 KB · 07 Mar 09:05  →  2 KB · 08 Mar 09:05  (newer)"},
      {{"b.txt", false, 10, 10, 1709888700, 1709802300}, "b.txt — 10 B · 08 Mar 09:05  →  10 B · 07 Mar 09:05  (older)"},
      {{"c.txt", false, 10, 10, 0, 1709802300}, "c.txt — 10 B · —  →  10 B · 07 Mar 09:05  (same size)"},
      {{"d.txt", false, 10, 11, 1709802300, 0}, "d.txt — 10 B · 07 Mar 09:05  →  11 B · —  (different size)"},
      {{"e.txt", false, 5, 5, 1709802300, 1709802300}, "e.txt — 5 B · 07 Mar 09:05  →  5 B · 07 Mar 09:05  (same size)"},
      {{"docs", true, 0, 0, 0, 0}, "docs — folder (contents merge, or both are kept)"},
  };
  for (const auto& c : cases) EXPECT_EQ(conflictLine(c.conflict), c.want);

  // Seven is the first count over the limit: six clash lines and one for the rest make seven lines
  // again, while six clashes give six lines and no tail.
  std::vector<xferConflict> seven;
  for (int i = 0; i < 7; ++i) seven.push_back({.Name = "f" + std::to_string(i), .IsDir = true});
  const auto lines = conflictLines(seven);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5], "f5 — folder (contents merge, or both are kept)");
  EXPECT_EQ(lines[6], "… (+1 more)");
  EXPECT_EQ(conflictLines({seven.begin(), seven.begin() + 6}).size(), 6u);
}

// With true the names are stored in lower case, so a lookup in the set must lower its name first;
// with false they stay as spelled.
TEST(BatchNamesTest, SkipExistingComparesAsTheDestinationDoes) {
  const std::vector<xferConflict> clashes = {{.Name = "Report.TXT"}, {.Name = "x.log"}};
  EXPECT_EQ(conflictSkipSet(clashes, false), (std::set<std::string>{"Report.TXT", "x.log"}));
  EXPECT_EQ(conflictSkipSet(clashes, true), (std::set<std::string>{"report.txt", "x.log"}));
}

TEST(BatchNamesTest, UploadsUnderWayAreLeftOut) {
  const std::vector<std::string> paths = {"/home/ana/a.txt", "/home/ana/b.txt", "/srv/a.txt"};
  EXPECT_EQ(dropAlreadyUploading(paths, "C:\\Users", {}), paths);
  EXPECT_EQ(dropAlreadyUploading(paths, "C:\\Users", {"C:\\Users\\a.txt"}),
            std::vector<std::string>{"/home/ana/b.txt"});
  // The slash at the end of /data/ must not be doubled when the name is joined, or b.txt would not
  // match.
  EXPECT_EQ(dropAlreadyUploading(paths, "/data/", {"/data/b.txt"}),
            (std::vector<std::string>{"/home/ana/a.txt", "/srv/a.txt"}));
}

}  // namespace
}  // namespace viewerapp
