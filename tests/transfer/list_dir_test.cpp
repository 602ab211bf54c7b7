// ListDir over real temporary folders: the entry form, cleaning, sorting, links, errors, and the
// child counts that come for all folders or for none.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "base/syserror.h"
#include "support/temp_dir.h"
#include "transfer/transfer.h"

namespace transfer {
namespace {

void makeFile(const std::string& path, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(bytes, 'x');
}

void makeDir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

std::vector<std::string> namesOf(const std::vector<wire::DirEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.Name);
  return out;
}

// The pointer leads into the given vector, so it is good only while that listing lives. It is null
// when no entry has the name.
const wire::DirEntry* find(const std::vector<wire::DirEntry>& entries, const std::string& name) {
  for (const auto& e : entries)
    if (e.Name == name) return &e;
  return nullptr;
}

// A clock whose every reading is `step` later than the one before: each folder counted takes
// that long, as on a slow disk.
class SteppingClock final : public base::Clock {
 public:
  explicit SteppingClock(base::Duration step) : step_(step.count()) {}
  // fetch_add returns the old count, so the readings are 0, step, twice the step and so on. The
  // counter is mutable because now() is const.
  base::SteadyTime now() const override {
    return base::SteadyTime(base::Duration(readings_.fetch_add(1) * step_));
  }
  base::WallTime wallNow() const override { return {}; }
  // The deadline asked for is ignored and the present moment returned, so a real wait based on it
  // would end at once.
  base::RealTime realDeadline(base::SteadyTime) const override { return std::chrono::steady_clock::now(); }

 private:
  const int64_t step_;
  mutable std::atomic<int64_t> readings_{0};
};

class ListDirTest : public ::testing::Test {
 protected:
  testsupport::TempDir temp_;
};

TEST_F(ListDirTest, TheEmptyPathListsTheRoots) {
  const dirListing listed = ListDir("");
  EXPECT_EQ(listed.path, "");
  ASSERT_TRUE(listed.entries.has_value());
  ASSERT_EQ(listed.entries->size(), 1u);
  EXPECT_EQ((*listed.entries)[0], (wire::DirEntry{.Name = "/", .IsDir = true}));
}

TEST_F(ListDirTest, EntriesSortedFoldersFirstByLowerCasedName) {
  makeFile(temp_.file("readme.txt"), 3);
  makeFile(temp_.file("Readme"), 5);
  makeFile(temp_.file("alpha"), 1);
  makeFile(temp_.file(".hidden"), 2);
  makeDir(temp_.file("zeta"));
  makeDir(temp_.file("Beta"));
  makeFile(temp_.file("zeta/one"), 1);
  makeFile(temp_.file("zeta/.two"), 1);

  const dirListing listed = ListDir(temp_.path());
  EXPECT_EQ(listed.path, temp_.path());
  ASSERT_TRUE(listed.entries.has_value()) << listed.entries.error().text();
  // Folders come first, then files, each compared in lower case. The dot sorts before letters, so
  // ".hidden" leads the files, and "readme" comes before "readme.txt" because it is its beginning.
  EXPECT_EQ(namesOf(*listed.entries),
            (std::vector<std::string>{"Beta", "zeta", ".hidden", "alpha", "Readme", "readme.txt"}));

  const wire::DirEntry* readme = find(*listed.entries, "Readme");
  ASSERT_NE(readme, nullptr);
  EXPECT_FALSE(readme->IsDir);
  EXPECT_EQ(readme->Size, 5);
  // The bound is in Unix seconds and lies in the past, so a file made just now passes while an
  // unset time of 0 fails.
  EXPECT_GT(readme->Mtime, 1'600'000'000);
  EXPECT_EQ(readme->Created, 0);
  EXPECT_FALSE(readme->Hidden);
  EXPECT_TRUE(find(*listed.entries, ".hidden")->Hidden);
  // The two children are "one" and ".two".
  EXPECT_EQ(find(*listed.entries, "zeta")->Items, 2) << "hidden names count too";
  EXPECT_EQ(find(*listed.entries, "Beta")->Items, 0);
  EXPECT_EQ(readme->Items, 0);
}

TEST_F(ListDirTest, PathsComeBackCleaned) {
  makeDir(temp_.file("docs"));
  makeFile(temp_.file("docs/a.txt"), 1);
  // Three spellings of one folder: a slash at the end, a doubled slash with a "." step, and a
  // detour through "..". Each must come back as the plain path.
  for (const std::string& typed : {temp_.path() + "/docs/", temp_.path() + "//docs/./", temp_.path() + "/docs/../docs"}) {
    SCOPED_TRACE(typed);
    const dirListing listed = ListDir(typed);
    EXPECT_EQ(listed.path, temp_.file("docs"));
    ASSERT_TRUE(listed.entries.has_value());
    EXPECT_EQ(namesOf(*listed.entries), (std::vector<std::string>{"a.txt"}));
  }
}

TEST_F(ListDirTest, ASymbolicLinkIsAFileOfItsOwnSize) {
  makeDir(temp_.file("target"));
  // The size of a symbolic link is the length of the path it holds, so the text is kept for the
  // comparison below.
  const std::string linkText = temp_.file("target");
  ASSERT_EQ(::symlink(linkText.c_str(), temp_.file("link").c_str()), 0);
  ASSERT_EQ(::symlink("/nowhere/at/all", temp_.file("dangling").c_str()), 0);

  const dirListing listed = ListDir(temp_.path());
  ASSERT_TRUE(listed.entries.has_value());
  // The link to a folder is sorted among the files, after "target", and the dangling one is listed
  // as well: neither is followed.
  EXPECT_EQ(namesOf(*listed.entries), (std::vector<std::string>{"target", "dangling", "link"}));
  const wire::DirEntry* link = find(*listed.entries, "link");
  EXPECT_FALSE(link->IsDir);
  EXPECT_EQ(link->Size, static_cast<int64_t>(linkText.size()));
  EXPECT_EQ(link->Items, 0);
}

TEST_F(ListDirTest, AFolderThatCannotBeListedGivesItsErrorAndThePath) {
  // The path steps through a folder that does not exist. Both the returned path and the error text
  // name the cleaned form, not what was typed.
  const dirListing missing = ListDir(temp_.path() + "/gone/../gone/");
  EXPECT_EQ(missing.path, temp_.file("gone"));
  ASSERT_FALSE(missing.entries.has_value());
  EXPECT_TRUE(missing.entries.error().is(base::kNotFound));
  EXPECT_EQ(missing.entries.error().text(), "open " + temp_.file("gone") + ": no such file or directory");

  makeFile(temp_.file("plain"), 1);
  const dirListing file = ListDir(temp_.file("plain"));
  EXPECT_FALSE(file.entries.has_value());
}

TEST_F(ListDirTest, ChildCountsForAllFoldersOrForNone) {
  // Each folder holds a file "x", and "d" also gets a folder "y", so the expected counts are 1, 1,
  // 1 and 2.
  for (const char* name : {"a", "b", "c", "d"}) {
    makeDir(temp_.file(name));
    makeFile(temp_.file(std::string(name) + "/x"), 1);
  }
  makeDir(temp_.file("d/y"));

  // Each reading of the clock 50 ms after the last: the budget of 120 ms runs out at the third
  // folder, so not even the first two keep their counts.
  SteppingClock slow(std::chrono::milliseconds(50));
  // With the first reading, 0, as the start, the next ones are 50, 100 and 150 ms, and the last is
  // past 120. Zero for all four shows that counts already made are dropped.
  const dirListing late = ListDir(temp_.path(), {.clock = &slow});
  ASSERT_TRUE(late.entries.has_value());
  ASSERT_EQ(late.entries->size(), 4u);
  for (const auto& e : *late.entries) EXPECT_EQ(e.Items, 0) << e.Name;

  // 20 ms per folder: all four are counted within the budget.
  SteppingClock quick(std::chrono::milliseconds(20));
  // Four steps of 20 ms make 80 ms, which stays under the 120 ms budget.
  const dirListing counted = ListDir(temp_.path(), {.clock = &quick});
  ASSERT_TRUE(counted.entries.has_value());
  EXPECT_EQ(find(*counted.entries, "a")->Items, 1);
  // A folder inside counts as one child, just like a file.
  EXPECT_EQ(find(*counted.entries, "d")->Items, 2);
}

}  // namespace
}  // namespace transfer
