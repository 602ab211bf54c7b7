// The drive's callbacks without the kernel: driveFS over a call layer that answers from a script
// and counts the calls, on a manual clock for the caches.
#include "viewerapp/files/fusefs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "base/format.h"
#include "viewerapp/files/fsx_replies.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;

// Answers each call from `answer` (by kind) and records it.
class ScriptedCalls final : public fsxCalls {
 public:
  // Unless a test sets its own, each call succeeds with a reply that holds a kind and nothing
  // else. fsxCall reads this member without the lock, so set it before the calls it should answer.
  std::function<base::Result<wire::Msg>(const wire::Msg&)> answer = [](const wire::Msg&) {
    return base::Result<wire::Msg>(wire::Msg{.Kind = "fsx-r"});
  };

  base::Result<wire::Msg> fsxCall(wire::Msg request) override {
    {
      // The lock covers the record alone. The answer runs after it is released, so a script may
      // itself call sent() or count() without locking mu_ twice. Recording comes first, so a call
      // that ends in a failure is counted too.
      std::lock_guard lock(mu_);
      sent_.push_back(request);
    }
    return answer(request);
  }
  // Hands out a copy made under the lock, so a test can index it while later calls append to the
  // original.
  std::vector<wire::Msg> sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }
  // Goes through sent(), which takes the lock itself. Holding mu_ here as well would deadlock,
  // since the mutex is not recursive.
  size_t count(std::string_view kind) {
    size_t n = 0;
    for (const auto& m : sent())
      if (m.Kind == kind) ++n;
    return n;
  }
  // Forgets the recorded calls but leaves the script in place. Tests use it between preparing a
  // cache and counting what the next operations send.
  void clear() {
    std::lock_guard lock(mu_);
    sent_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<wire::Msg> sent_;
};

wire::Msg reply() { return wire::Msg{.Kind = "fsx-r"}; }
// A reply that did arrive but carries the host's error text. It differs from base::fail, where
// there is no reply at all; the drive has to handle both.
wire::Msg failed(std::string text) {
  wire::Msg out = reply();
  out.Error = std::move(text);
  return out;
}
// This function hides the system's struct of the same name inside the namespace, so the tests have
// to write "struct stat" in full wherever they mean the struct.
wire::Msg stat(bool exists, bool isDir, int64_t size, int64_t mtime) {
  wire::Msg out = reply();
  out.Exists = exists;
  out.IsDir = isDir;
  out.Size = size;
  out.Mtime = mtime;
  return out;
}

// googletest builds a new fixture for each test, so caches, clock and call record start fresh. The
// member order matters: fs_ is constructed from calls_ and clock_, which must therefore be
// declared before it.
class DriveFSTest : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedCalls> calls_ = std::make_shared<ScriptedCalls>();
  base::ManualClock clock_;
  driveFS fs_{calls_, "/Users/ann/", clock_};
};

// [SECTION] Path mapping

TEST(DrivePath, MapsBelowTheBaseAndNeverLeavesIt) {
  struct Case {
    std::string base, path, remote;
  };
  // A ".." with nothing left to remove is dropped: in "/a/../../../etc/passwd" the first one takes
  // away "a", the other two do nothing, and "etc/passwd" lands below the base. Trailing separators
  // of either kind go from the base, except where it is a bare root: "/" and "C:\" keep theirs
  // when the path adds nothing. Backslashes inside the base stay as they are, while the joining
  // separator is a slash.
  const Case cases[] = {
      {"/Users/ann/", "/docs/a.txt", "/Users/ann/docs/a.txt"},
      {"C:\\Work\\", "/x", "C:\\Work/x"},
      {"/Users/ann/", "/", "/Users/ann"},
      {"C:\\Work\\", "/", "C:\\Work"},
      {"/Users/ann//\\", "", "/Users/ann"},
      {"/Users/ann", "/../..", "/Users/ann"},
      {"/Users/ann", "/a/../../../etc/passwd", "/Users/ann/etc/passwd"},
      {"/Users/ann", "//a//./b/", "/Users/ann/a/b"},
      {"/", "/", "/"},
      {"/", "/x", "/x"},
      {"C:\\", "/", "C:\\"},
      {"C:\\", "/x", "C:/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(drivePath(c.base, c.path), c.remote) << c.base << " + " << c.path;
}

// [SECTION] getattr

TEST_F(DriveFSTest, AttributesOfAFolderAndAFile) {
  // The folder reports 4096 bytes and a time, the file 10 bytes and no time, so the checks below
  // can tell what is passed on from what is replaced.
  calls_->answer = [](const wire::Msg& m) -> base::Result<wire::Msg> {
    if (m.Path == "/Users/ann/docs") return stat(true, true, 4096, 1700000000);
    return stat(true, false, 10, 0);
  };
  struct stat folder {};
  ASSERT_EQ(fs_.getattr("/docs", &folder), 0);
  // 16877 is octal 040755: the directory bit (16384) plus permissions 0755 (493).
  EXPECT_EQ(folder.st_mode, 16877u);
  EXPECT_EQ(folder.st_nlink, 2u);
  // The host said 4096, but a folder's size is shown as 0.
  EXPECT_EQ(folder.st_size, 0);
  // The host sends a single modification time, and it serves as access and change time as well.
  for (const auto& t : {folder.st_atim, folder.st_mtim, folder.st_ctim}) {
    EXPECT_EQ(t.tv_sec, 1700000000);
    EXPECT_EQ(t.tv_nsec, 0);
  }
  // The struct was zeroed before the call, so this checks that getattr put no other owner in it.
  EXPECT_EQ(folder.st_uid, 0u);

  struct stat file {};
  ASSERT_EQ(fs_.getattr("/a.txt", &file), 0);
  // 33188 is octal 0100644: the regular file bit (32768) plus permissions 0644 (420).
  EXPECT_EQ(file.st_mode, 33188u);
  EXPECT_EQ(file.st_nlink, 1u);
  EXPECT_EQ(file.st_size, 10);
  EXPECT_EQ(file.st_mtim.tv_sec, 0) << "no time from the host: the times stay 0";
  ASSERT_EQ(calls_->sent().size(), 2u);
  EXPECT_EQ(calls_->sent()[0].Kind, "fsx-stat");
  EXPECT_EQ(calls_->sent()[1].Path, "/Users/ann/a.txt");
}

TEST_F(DriveFSTest, MissingIsCachedForASecondAndACreateThroughTheDriveClearsIt) {
  bool there = false;
  // The script shares `there` with the test body by reference. A create through the drive sets it,
  // and the body also flips it directly to act as a change made on the host behind the drive's
  // back.
  calls_->answer = [&](const wire::Msg& m) -> base::Result<wire::Msg> {
    if (m.Kind == "fsx-create") there = true;
    return m.Kind == "fsx-stat" ? stat(there, false, 0, 0) : reply();
  };
  struct stat st {};
  EXPECT_EQ(fs_.getattr("/new.txt", &st), -ENOENT);
  there = true;  // made on the host meanwhile: not seen for a second
  // Exactly one second is still within the cache's lifetime; the extra millisecond further down is
  // what ends it.
  clock_.advance(1s);
  EXPECT_EQ(fs_.getattr("/new.txt", &st), -ENOENT);
  EXPECT_EQ(calls_->count("fsx-stat"), 1u) << "answered from the cache";
  clock_.advance(1ms);
  EXPECT_EQ(fs_.getattr("/new.txt", &st), 0) << "past a second the host is asked again";
  EXPECT_EQ(calls_->count("fsx-stat"), 2u);

  // The clock stands still from here on, so expiry cannot explain the second answer for
  // /other.txt. The total of 4 is two stats for /new.txt and two for this path, one on each side
  // of the create.
  there = false;
  EXPECT_EQ(fs_.getattr("/other.txt", &st), -ENOENT);
  ASSERT_EQ(fs_.create("/other.txt"), 0);
  EXPECT_EQ(fs_.getattr("/other.txt", &st), 0) << "the create dropped the cached absence at once";
  EXPECT_EQ(calls_->count("fsx-stat"), 4u);
}

TEST_F(DriveFSTest, AFailedCallGivesEIOAndCachesNothing) {
  int failures = 2;
  // The counter picks three answers in turn. The first call compares 2 and leaves 1: no reply. The
  // second compares 1 and leaves 0: a reply with an error. The third compares 0 and leaves -1: a
  // proper stat.
  calls_->answer = [&](const wire::Msg&) -> base::Result<wire::Msg> {
    if (failures-- == 2) return base::fail("not connected");
    if (failures == 0) return failed("Access is denied.");
    return stat(true, false, 3, 0);
  };
  struct stat st {};
  EXPECT_EQ(fs_.getattr("/a", &st), -EIO) << "no answer";
  EXPECT_EQ(fs_.getattr("/a", &st), -EIO) << "the host's failure";
  EXPECT_EQ(fs_.getattr("/a", &st), 0);
  EXPECT_EQ(calls_->count("fsx-stat"), 3u) << "neither failure was cached";
}

// [SECTION] readdir

TEST_F(DriveFSTest, AListingFillsTheCacheSoItsChildrenCostNoCall) {
  calls_->answer = [](const wire::Msg&) -> base::Result<wire::Msg> {
    wire::Msg out = reply();
    // The last name is built with an explicit length of 4 to keep its NUL byte. As a C string it
    // would end there and show up as "n", a name the host never listed.
    out.Entries = {{.Name = "sub", .IsDir = true, .Mtime = 1600000000},
                   {.Name = "a.txt", .Size = 5},
                   {.Name = ""},
                   {.Name = "."},
                   {.Name = ".."},
                   {.Name = "x/y"},
                   {.Name = std::string("n\0ul", 4)}};
    return out;
  };
  std::vector<std::string> names;
  std::vector<mode_t> modes;
  // The callback returns false to ask for more entries. The path has a trailing slash on purpose:
  // the request checked below must go out without it.
  ASSERT_EQ(fs_.readdir("/docs/", [&](const char* name, const struct stat* st) {
    names.push_back(name);
    modes.push_back(st != nullptr ? st->st_mode : 0);
    return false;
  }), 0);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "sub", "a.txt"})) << "unusable names are skipped";
  // The leading zeros belong to "." and "..", for which the lambda records 0 because they come
  // without attributes.
  EXPECT_EQ(modes, (std::vector<mode_t>{0, 0, 16877, 33188}));
  ASSERT_EQ(calls_->sent().size(), 1u);
  EXPECT_EQ(calls_->sent()[0].Kind, "fsx-readdir");
  EXPECT_EQ(calls_->sent()[0].Path, "/Users/ann/docs");

  // The clock has not moved since the listing. The script still answers with a listing, so the
  // empty record at the end is what shows that no stat was sent.
  calls_->clear();
  struct stat st {};
  ASSERT_EQ(fs_.getattr("/docs/sub", &st), 0);
  EXPECT_EQ(st.st_mode, 16877u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  ASSERT_EQ(fs_.getattr("/docs/a.txt", &st), 0);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_TRUE(calls_->sent().empty()) << "every child came from the listing";
}

// One entry the kernel cannot take (a name over 255 bytes) or the drive cannot show truly (a
// negative size) used to make the whole folder fail with EIO; it is left out, the rest is
// listed, and the session log hears of it once.
TEST(DriveFSLeftOut, EntriesTheKernelCannotTakeAreLeftOutAndSaidOnce) {
  auto calls = std::make_shared<ScriptedCalls>();
  base::ManualClock clock;
  std::vector<std::string> said;
  // This drive is built by hand instead of taken from the fixture because it needs the last
  // argument, the callback that receives log lines.
  driveFS fs(calls, "/srv", clock, {}, [&](const std::string& line) { said.push_back(line); });
  // A name of exactly the limit, which must be listed; the table also holds the same name with one
  // more byte, which must not.
  const std::string longest(kDriveLongestName, 'm');
  calls->answer = [&](const wire::Msg&) -> base::Result<wire::Msg> {
    wire::Msg out = reply();
    // Seven entries, of which three can be shown. The four others are the 100,000-byte name, the
    // name one byte over the limit, and two files of negative size. Good and bad ones alternate,
    // so stopping at the first bad entry would fail the test.
    out.Entries = {{.Name = "a.txt", .Size = 1},
                   {.Name = std::string(100'000, 'x'), .Size = 1},
                   {.Name = longest, .Size = 2},
                   {.Name = longest + "m", .IsDir = true},
                   {.Name = "minus.bin", .Size = -1},
                   {.Name = "b.txt", .Size = 3},
                   {.Name = "c.txt", .Size = -2}};
    return out;
  };
  // Both rounds must list the same names, while `said` is compared after the loop and may hold one
  // line for the two of them.
  for (int listing = 0; listing < 2; ++listing) {
    std::vector<std::string> names;
    ASSERT_EQ(fs.readdir("/docs", [&](const char* name, const struct stat*) {
      names.push_back(name);
      return false;
    }), 0);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.txt", longest, "b.txt"}));
  }
  // The ellipsis takes 3 bytes in UTF-8, so a shortened name has that many letters fewer and the
  // quoted text comes to kDriveQuotedNameBytes in total.
  const std::string quoted(kDriveQuotedNameBytes - 3, 'x');
  // The message quotes the first three names left out and counts the rest, here c.txt.
  EXPECT_EQ(said, (std::vector<std::string>{
                      "drive: 4 item(s) of /docs are not shown — a name longer than 255 bytes, a name a download "
                      "would refuse, or a negative size: \"" +
                      quoted + "…\", \"" + std::string(kDriveQuotedNameBytes - 3, 'm') + "…\", \"minus.bin\" and 1 more"}));
  struct stat st {};
  // The host now denies that the file exists, so a result of 0 can come from nothing but the
  // attributes the listing stored.
  calls->answer = [](const wire::Msg&) -> base::Result<wire::Msg> { return stat(false, false, 0, 0); };
  EXPECT_EQ(fs.getattr(("/docs/" + longest).c_str(), &st), 0) << "a name of 255 bytes is a name like any";
}

// A name that downloads refuse — one holding a control character (an escape sequence, a line
// break) or a mark that reorders what is shown (U+202E) — would reach the local file system
// through the drive all the same, and every program that lists the folder: the drive leaves it
// out as well, lists the rest and says which it left out.
TEST(DriveFSLeftOut, NamesADownloadRefusesAreLeftOutToo) {
  auto calls = std::make_shared<ScriptedCalls>();
  base::ManualClock clock;
  std::vector<std::string> said;
  driveFS fs(calls, "/srv", clock, {}, [&](const std::string& line) { said.push_back(line); });
  calls->answer = [&](const wire::Msg&) -> base::Result<wire::Msg> {
    wire::Msg out = reply();
    // The bytes C2 85 encode U+0085, a control character outside ASCII, so a check of single low
    // bytes would miss it. The last entry has an accented letter and a dash: non-ASCII text as
    // such must still be listed.
    out.Entries = {{.Name = "ok.txt", .Size = 1},
                   {.Name = "esc\x1b]0;owned\x07.txt", .Size = 1},
                   {.Name = "cr\rname", .Size = 1},
                   {.Name = "lf\nname", .IsDir = true},
                   {.Name = "evil\xE2\x80\xAEtxt.exe", .Size = 1},
                   {.Name = "nel\xC2\x85name", .Size = 1},
                   {.Name = "caf\xC3\xA9 \xE2\x80\x94 notes.txt", .Size = 2}};
    return out;
  };
  std::vector<std::string> names;
  ASSERT_EQ(fs.readdir("/docs", [&](const char* name, const struct stat*) {
    names.push_back(name);
    return false;
  }), 0);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "ok.txt", "caf\xC3\xA9 \xE2\x80\x94 notes.txt"}));
  // The quoted names are cleaned for the log: the escape and bell characters vanish, while a
  // carriage return or line feed becomes a space, so the message stays on one line.
  EXPECT_EQ(said, (std::vector<std::string>{
                      "drive: 5 item(s) of /docs are not shown — a name longer than 255 bytes, a name a download "
                      "would refuse, or a negative size: \"esc]0;owned.txt\", \"cr name\", \"lf name\" and 2 more"}));
}

// Names that pass every character check one by one and still mislead: a line or paragraph
// separator (U+2028, U+2029) breaks the name's line in whatever shows or parses it, and a name
// made only of invisible characters shows as no name at all. Downloads refuse them, and so does
// the drive. A name the host lists twice would be two files of one name to every program, of
// which a lookup finds one: it is shown once, as its first entry says.
TEST(DriveFSLeftOut, SeparatorsInvisibleNamesAndRepeatsAreNotShownTwice) {
  auto calls = std::make_shared<ScriptedCalls>();
  base::ManualClock clock;
  std::vector<std::string> said;
  driveFS fs(calls, "/srv", clock, {}, [&](const std::string& line) { said.push_back(line); });
  struct Entry {
    wire::DirEntry entry;
    bool shown;  // listed (once) by the drive
  };
  // Each repeat differs from its first entry, so the checks can tell which one won: a.txt has size
  // 1 and then 9, and "twice" is a folder first and a file of 3 bytes later.
  const std::vector<Entry> table = {
      {{.Name = "a.txt", .Size = 1}, true},
      {{.Name = "line\xE2\x80\xA8sep.txt", .Size = 1}, false},       // U+2028
      {{.Name = "para\xE2\x80\xA9sep", .IsDir = true}, false},       // U+2029
      {{.Name = "\xE2\x80\x8B", .Size = 1}, false},                  // U+200B alone
      {{.Name = "\xEF\xBB\xBF\xE2\x80\x8D\xE2\x81\xA0", .IsDir = true}, false},  // U+FEFF U+200D U+2060
      {{.Name = "\xE2\x80\x8C\xE2\x80\x8B", .Size = 1}, false},    // U+200C U+200B
      {{.Name = "\xE3\x85\xA4\xC2\xAD", .Size = 1}, false},          // U+3164 U+00AD
      {{.Name = "zero\xE2\x80\x8Bwidth.txt", .Size = 2}, true},      // something to see beside it
      {{.Name = "a.txt", .Size = 9}, false},                          // a second a.txt
      {{.Name = "twice", .IsDir = true}, true},
      {{.Name = "twice", .Size = 3}, false},
      {{.Name = "b.txt", .Size = 4}, true},
  };
  calls->answer = [&](const wire::Msg&) -> base::Result<wire::Msg> {
    wire::Msg out = reply();
    for (const Entry& row : table) out.Entries.push_back(row.entry);
    return out;
  };
  std::vector<std::string> names;
  // A later callback for the same name overwrites the earlier attributes here, so showing a repeat
  // would also be noticed by its size or mode.
  std::map<std::string, std::pair<mode_t, off_t>> attributes;
  ASSERT_EQ(fs.readdir("/docs", [&](const char* name, const struct stat* st) {
    names.push_back(name);
    if (st != nullptr) attributes[name] = {st->st_mode, st->st_size};
    return false;
  }), 0);
  std::vector<std::string> want = {".", ".."};
  for (const Entry& row : table)
    if (row.shown) want.push_back(row.entry.Name);
  EXPECT_EQ(names, want);
  EXPECT_EQ(attributes["a.txt"], (std::pair<mode_t, off_t>{kDriveFileMode, 1})) << "the first a.txt";
  EXPECT_EQ(attributes["twice"], (std::pair<mode_t, off_t>{kDriveFolderMode, 0})) << "the first twice";
  // Six are the two separator names and the four invisible ones. The two repeats are not shown
  // either, but they are not part of this count.
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with("drive: 6 item(s) of /docs are not shown")) << said[0];

  // The attribute cache holds what was shown: the first entry of each name.
  calls->clear();
  struct stat st {};
  ASSERT_EQ(fs.getattr("/docs/a.txt", &st), 0);
  EXPECT_EQ(st.st_size, 1);
  ASSERT_EQ(fs.getattr("/docs/twice", &st), 0);
  EXPECT_EQ(st.st_mode, kDriveFolderMode);
  EXPECT_TRUE(calls->sent().empty());
}

TEST_F(DriveFSTest, AFullBufferStopsTheListingAndAFailureIsEIO) {
  calls_->answer = [](const wire::Msg&) -> base::Result<wire::Msg> {
    wire::Msg out = reply();
    for (int i = 0; i < 10; ++i) out.Entries.push_back({.Name = base::format("f%d", i)});
    return out;
  };
  std::vector<std::string> names;
  ASSERT_EQ(fs_.readdir("/", [&](const char* name, const struct stat*) {
    names.push_back(name);
    // Returning true says the buffer is full. "." and ".." count towards the four, so two of the
    // ten files get through, and the listing still ends with success.
    return names.size() == 4;
  }), 0);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "f0", "f1"}));

  calls_->answer = [](const wire::Msg&) -> base::Result<wire::Msg> { return failed("The folder is gone."); };
  EXPECT_EQ(fs_.readdir("/", [](const char*, const struct stat*) { return false; }), -EIO);
}

TEST_F(DriveFSTest, GenerationsSwapPast4095Entries) {
  // Each listing of a folder "/dN" holds `size` files.
  const auto listing = [](size_t size) {
    // The size is captured by value because the returned script outlives this call.
    return [size](const wire::Msg&) -> base::Result<wire::Msg> {
      wire::Msg out = reply();
      for (size_t i = 0; i < size; ++i) out.Entries.push_back({.Name = base::format("f%d", i)});
      return out;
    };
  };
  const auto none = [](const char*, const struct stat*) { return false; };
  calls_->answer = listing(kAttrGeneration + 1);
  ASSERT_EQ(fs_.readdir("/d1", none), 0);  // 4,096 entries: one full generation
  calls_->answer = listing(1);
  ASSERT_EQ(fs_.readdir("/d2", none), 0);  // the 4,097th: the first generation becomes the old one
  // From here a miss would reach the host and be counted as an fsx-stat, while a hit sends
  // nothing.
  calls_->answer = [](const wire::Msg&) -> base::Result<wire::Msg> { return stat(true, false, 9, 0); };
  calls_->clear();
  struct stat st {};
  ASSERT_EQ(fs_.getattr("/d1/f0", &st), 0);
  ASSERT_EQ(fs_.getattr("/d2/f0", &st), 0);
  EXPECT_EQ(calls_->count("fsx-stat"), 0u) << "both generations answer";

  calls_->answer = listing(kAttrGeneration + 1);
  ASSERT_EQ(fs_.readdir("/d3", none), 0);  // fills the new generation and swaps again
  calls_->answer = [](const wire::Msg&) -> base::Result<wire::Msg> { return stat(true, false, 9, 0); };
  calls_->clear();
  // f1 has not been looked up before, unlike f0 above, so its attributes could come only from the
  // first listing.
  ASSERT_EQ(fs_.getattr("/d1/f1", &st), 0);
  EXPECT_EQ(calls_->count("fsx-stat"), 1u) << "the oldest generation was dropped";
}

// [SECTION] statfs

TEST_F(DriveFSTest, VolumeFiguresCachedFiveSecondsWithUnknownAndNegativeSizes) {
  struct Case {
    int64_t total, free;
    fsblkcnt_t blocks, freeBlocks;
  };
  // A total of zero or less means the size is unknown: 4 TiB with 2 TiB free is reported, and the
  // host's free figure, such as 123, is ignored. Otherwise bytes become blocks of 4096: 40960
  // gives 10 and 8192 gives 2. A negative free counts as 0, and 90000, which would be 21 blocks,
  // is cut to the total of 10.
  const Case cases[] = {
      {0, 123, 4'398'046'511'104 / 4096, 2'199'023'255'552 / 4096},
      {-5, -5, 4'398'046'511'104 / 4096, 2'199'023'255'552 / 4096},
      {40960, -1, 10, 0},
      {40960, 8192, 10, 2},
      {40960, 90000, 10, 10},  // a host's free above its total: the volume is all free, never more
  };
  for (const auto& c : cases) {
    auto calls = std::make_shared<ScriptedCalls>();
    calls->answer = [&](const wire::Msg&) -> base::Result<wire::Msg> {
      wire::Msg out = reply();
      out.Total = c.total;
      out.Free = c.free;
      return out;
    };
    // A drive of its own for each case: the figures are cached and the clock stands still in this
    // loop, so a shared drive would repeat the first case's answer.
    driveFS fs(calls, "/srv", clock_);
    struct statvfs st {};
    ASSERT_EQ(fs.statfs("/", &st), 0);
    EXPECT_EQ(st.f_bsize, 4096u);
    EXPECT_EQ(st.f_frsize, 4096u);
    EXPECT_EQ(st.f_blocks, c.blocks) << c.total;
    EXPECT_EQ(st.f_bfree, c.freeBlocks) << c.total << " " << c.free;
    EXPECT_EQ(st.f_bavail, c.freeBlocks);
    EXPECT_EQ(st.f_files, 1'048'576u);
    EXPECT_EQ(st.f_ffree, 1'048'576u);
    EXPECT_EQ(st.f_namemax, 255u);
  }

  calls_->answer = [](const wire::Msg&) -> base::Result<wire::Msg> {
    wire::Msg out = reply();
    out.Total = 40960;
    return out;
  };
  struct statvfs st {};
  ASSERT_EQ(fs_.statfs("/", &st), 0);
  // One millisecond short of five seconds the figures still hold, and for another path too, since
  // they describe the whole drive. At exactly five seconds they are fetched again, unlike cached
  // attributes, which still answer at exactly their one second.
  clock_.advance(4999ms);
  ASSERT_EQ(fs_.statfs("/docs", &st), 0);
  EXPECT_EQ(calls_->count("fsx-statfs"), 1u);
  clock_.advance(1ms);
  ASSERT_EQ(fs_.statfs("/", &st), 0);
  EXPECT_EQ(calls_->count("fsx-statfs"), 2u);

  calls_->answer = [](const wire::Msg&) -> base::Result<wire::Msg> { return failed("no"); };
  // The stored figures must run out first, or the failing call would not be made. The clock then
  // stays put, so the next statfs reaches the host only because the failure left nothing in the
  // cache.
  clock_.advance(5s);
  ASSERT_EQ(fs_.statfs("/", &st), 0) << "a failed call reports the unknown size";
  EXPECT_EQ(st.f_blocks, 4'398'046'511'104u / 4096);
  ASSERT_EQ(fs_.statfs("/", &st), 0);
  EXPECT_EQ(calls_->count("fsx-statfs"), 4u) << "a failure is not stored";
}

// [SECTION] read and write

TEST_F(DriveFSTest, ReadLoopsUntilFullOrEndOfFile) {
  const std::string file = "0123456789";
  calls_->answer = [&](const wire::Msg& m) -> base::Result<wire::Msg> {
    wire::Msg out = reply();
    // The offset is held to the file's size because substr throws when it starts past the end. At
    // the end itself it yields an empty string, which the drive takes as end of file.
    const int64_t from = std::min<int64_t>(m.Offset, static_cast<int64_t>(file.size()));
    // At most 4 bytes per answer, so a read takes several calls.
    out.Data = file.substr(static_cast<size_t>(from), static_cast<size_t>(std::min<int64_t>(m.Length, 4)));
    return out;
  };
  std::vector<char> buffer(128 * 1024);
  EXPECT_EQ(fs_.read("/f", buffer.data(), buffer.size(), 0), 10);
  EXPECT_EQ(std::string(buffer.data(), 10), file);
  const auto sent = calls_->sent();
  ASSERT_EQ(sent.size(), 4u) << "4 + 4 + 2 bytes, then the empty answer";
  EXPECT_EQ(sent[1].Offset, 4);
  // Each further request asks for what is still missing, not for the full length again.
  EXPECT_EQ(sent[1].Length, 128 * 1024 - 4);
  // Starting at offset 2, this takes an answer of 4 bytes and then one of 2, and is complete
  // because the buffer is full, not because the file ended.
  EXPECT_EQ(fs_.read("/f", buffer.data(), 6, 2), 6);
  EXPECT_EQ(std::string(buffer.data(), 6), "234567");

  int answers = 0;
  calls_->answer = [&](const wire::Msg&) -> base::Result<wire::Msg> {
    // The first answer delivers "abc" and the second fails. The read must not return 3, which a
    // program could take for a short file.
    if (++answers == 2) return base::fail("the session dropped while the request was in flight");
    wire::Msg out = reply();
    out.Data = "abc";
    return out;
  };
  EXPECT_EQ(fs_.read("/f", buffer.data(), 100, 0), -EIO) << "a failure after some bytes still fails the read";
  // A host that answers with more than was asked for fills the buffer and no more.
  calls_->clear();
  calls_->answer = [&](const wire::Msg&) -> base::Result<wire::Msg> {
    wire::Msg out = reply();
    out.Data = "0123456789abcdefghij";
    return out;
  };
  // Filling the buffer with dots makes an overrun visible: after a read of 10 bytes the eleventh
  // must still be a dot, although the host sent 20.
  buffer.assign(buffer.size(), '.');
  EXPECT_EQ(fs_.read("/f", buffer.data(), 10, 0), 10);
  EXPECT_EQ(std::string(buffer.data(), 11), "0123456789.");
  EXPECT_EQ(calls_->sent().size(), 1u);
}

// A piece larger than one control message carries, or at a negative offset, is refused unsent.
TEST_F(DriveFSTest, ReadsAndWritesTooLargeForOneMessageAreRefusedUnsent) {
  // One byte over the limit. The same string serves as target for the read and as source for the
  // write.
  std::string big(static_cast<size_t>(kFsxMaxPieceBytes) + 1, 'x');
  EXPECT_EQ(fs_.read("/f", big.data(), big.size(), 0), -EINVAL);
  EXPECT_EQ(fs_.write("/f", big.data(), big.size(), 0), -EINVAL);
  char one = 'x';
  EXPECT_EQ(fs_.read("/f", &one, 1, -1), -EINVAL);
  EXPECT_EQ(fs_.write("/f", &one, 1, -1), -EINVAL);
  EXPECT_TRUE(calls_->sent().empty());
  // The host now reports everything as written, so the write below is done after one call.
  calls_->answer = [](const wire::Msg& m) -> base::Result<wire::Msg> {
    wire::Msg out = reply();
    out.N = static_cast<int64_t>(m.Data.size());
    return out;
  };
  // Taking one byte off gives exactly the limit, which is still allowed.
  EXPECT_EQ(fs_.write("/f", big.data(), big.size() - 1, 0), kFsxMaxPieceBytes) << "a piece of the limit goes";
}

TEST_F(DriveFSTest, WriteCountsWhatTheHostWroteAndFailsOnNothing) {
  struct Case {
    std::vector<int64_t> counts;  // the host's answers, in order (-100: a failed call)
    int result;
    size_t calls;
  };
  // Ten bytes are written each time. With {4, 6} the second call completes the write. With {4, 0}
  // the host stops making progress, and the result is an error even though 4 bytes were written;
  // retrying on 0 could loop without end.
  const Case cases[] = {
      {{10}, 10, 1},
      {{4, 6}, 10, 2},
      {{4, 0}, -EIO, 2},
      {{-1}, -EIO, 1},
      {{-100}, -EIO, 1},
      {{50}, 10, 1},  // more than was sent counts as what was sent
  };
  for (const auto& c : cases) {
    auto calls = std::make_shared<ScriptedCalls>();
    size_t next = 0;
    std::vector<std::string> pieces;
    calls->answer = [&](const wire::Msg& m) -> base::Result<wire::Msg> {
      pieces.push_back(m.Data);
      // The index stays on the last count once the list is used up, so a drive that calls too
      // often gets an answer instead of reading past the vector, and the check on the number of
      // calls reports it.
      const int64_t n = c.counts[std::min(next++, c.counts.size() - 1)];
      if (n == -100) return failed("The disk is full.");
      wire::Msg out = reply();
      out.N = n;
      return out;
    };
    driveFS fs(calls, "/srv", clock_);
    EXPECT_EQ(fs.write("/f", "0123456789", 10, 7), c.result) << ::testing::PrintToString(c.counts);
    EXPECT_EQ(calls->sent().size(), c.calls);
    EXPECT_EQ(calls->sent()[0].Offset, 7);
    EXPECT_EQ(pieces[0], "0123456789");
    if (c.calls > 1) {
      // The write began at offset 7 and the host took 4 bytes, so the rest goes to 11.
      EXPECT_EQ(calls->sent()[1].Offset, 11);
      EXPECT_EQ(pieces[1], "456789") << "the rest, from where the host stopped";
    }
  }
}

// [SECTION] Changes

TEST_F(DriveFSTest, EachChangeIsOneCallAndDropsWhatItTouched) {
  struct Case {
    std::string kind;
    // Returns 0 on success like the drive's own calls. Write returns a byte count instead, so its
    // entry turns the expected 2 into 0 and anything else into -1.
    std::function<int(driveFS&)> run;
    std::vector<std::string> touched;  // drive paths whose cached attributes must go
  };
  const Case cases[] = {
      {"fsx-write", [](driveFS& fs) { return fs.write("/a", "xy", 2, 0) == 2 ? 0 : -1; }, {"/a"}},
      {"fsx-create", [](driveFS& fs) { return fs.create("/a"); }, {"/a"}},
      {"fsx-truncate", [](driveFS& fs) { return fs.truncate("/a", 3); }, {"/a"}},
      {"fsx-unlink", [](driveFS& fs) { return fs.unlink("/a"); }, {"/a"}},
      {"fsx-mkdir", [](driveFS& fs) { return fs.mkdir("/a"); }, {"/a"}},
      {"fsx-rmdir", [](driveFS& fs) { return fs.rmdir("/a"); }, {"/a"}},
      {"fsx-rename", [](driveFS& fs) { return fs.rename("/a", "/b"); }, {"/a", "/b"}},
  };
  for (const auto& c : cases) {
    auto calls = std::make_shared<ScriptedCalls>();
    bool fail = false;
    calls->answer = [&](const wire::Msg& m) -> base::Result<wire::Msg> {
      // Stats succeed even while `fail` is set, so the lookups that probe the cache work in both
      // halves of the test.
      if (m.Kind == "fsx-stat") return stat(true, false, 1, 0);
      if (fail) return failed("Access is denied.");
      wire::Msg out = reply();
      out.N = static_cast<int64_t>(m.Data.size());
      return out;
    };
    driveFS fs(calls, "/srv/", clock_);
    struct stat st {};
    // Puts both paths in the cache. The clock is not moved in this test, so a later stat call
    // means that the entry was dropped, not that it expired.
    for (const auto& path : {"/a", "/b"}) ASSERT_EQ(fs.getattr(path, &st), 0);
    calls->clear();
    ASSERT_EQ(c.run(fs), 0) << c.kind;
    const auto sent = calls->sent();
    ASSERT_EQ(sent.size(), 1u) << c.kind;
    EXPECT_EQ(sent[0].Kind, c.kind);
    EXPECT_EQ(sent[0].Path, "/srv/a");
    if (c.kind == "fsx-rename") {
      EXPECT_EQ(sent[0].To, "/srv/b");
    }
    if (c.kind == "fsx-truncate") {
      EXPECT_EQ(sent[0].Size, 3);
    }
    calls->clear();
    for (const auto& path : {"/a", "/b"}) ASSERT_EQ(fs.getattr(path, &st), 0);
    // A path the change did not touch must still be answered from the cache: after an unlink of /a
    // one stat goes out, after the rename two. These lookups also refill the cache, which the
    // failing half below depends on.
    EXPECT_EQ(calls->count("fsx-stat"), c.touched.size()) << c.kind << ": the touched paths are asked afresh";

    fail = true;
    calls->clear();
    // The write's lambda maps its error to -1, so the exact code is not visible for that one kind.
    EXPECT_EQ(c.run(fs), c.kind == "fsx-write" ? -1 : -EIO) << c.kind << " fails with EIO";
    for (const auto& path : {"/a", "/b"}) ASSERT_EQ(fs.getattr(path, &st), 0);
    EXPECT_EQ(calls->count("fsx-stat"), 0u) << c.kind << ": a change the host refused drops nothing";
  }
}

}  // namespace
}  // namespace viewerapp
