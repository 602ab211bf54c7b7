/*
 * Checks how stored files are read, how unusable ones are moved aside, and how failed saves are
 * reported. readStoredFile has three outcomes: content, an empty optional for a missing file, or
 * an error. keepUndecodableStoredFile adds a caller's decoder and renames what cannot be used to a
 * ".bad" name, leaving the path free for the next save. The file tests each work in a fresh
 * TempDir, and calls that may meet a FIFO run on a task with a bounded wait. The log writer and
 * the save failures outlive a single test, so the tests that use them put them back.
 */
#include "base/stored_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/stdlog.h"
#include "base/syserror.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kNoBlockWait = 5s;  // a read that blocks is stuck for good: this only bounds the test

// The temporary stream is closed at the end of the statement, so the text is on file before the
// next call reads it. Earlier content is replaced.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that cannot be opened reads as "", so a missing copy shows up as a mismatch in the
// caller's comparison.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads path on a task; a read still blocked after kNoBlockWait is ended by opening the FIFO's
// other side, and the test fails.
base::Result<std::optional<std::string>> readWithoutHanging(const std::string& path, const base::StoredFileRules& rules) {
  // The task borrows path and rules by reference. That holds because both ways out call get(),
  // which waits for the task to end.
  auto read = std::async(std::launch::async, [&] { return base::readStoredFile(path, rules); });
  if (read.wait_for(kNoBlockWait) == std::future_status::ready) return read.get();
  ADD_FAILURE() << "reading " << path << " blocked";
  // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody is reading, so this
  // cannot hang as well. When a reader is stuck, the open and close let it through to an end of
  // file.
  const int unblock = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  if (unblock >= 0) ::close(unblock);
  return read.get();
}

TEST(StoredFile, ReadsOnlyARegularFileWithinTheCap) {
  testsupport::TempDir dir;
  writeText(dir.file("ok.json"), R"({"a":1})");
  // One byte over the cap of 100 used below.
  writeText(dir.file("large"), std::string(101, 'x'));
  // The target is the good file, so the refusal can only be due to the link itself.
  fs::create_symlink(dir.file("ok.json"), dir.file("link"));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  fs::create_directory(dir.file("folder"));

  struct Case {
    const char* name;
    bool wantContent;  // else an error that says what is there
    // For an error this is a part of its text. The folder's "" is found in every string, so that
    // row checks only the kind of error.
    std::string want;
  } cases[] = {
      {"ok.json", true, R"({"a":1})"},
      {"large", false, "larger than 100 bytes"},
      {"link", false, "symbolic link"},
      {"fifo", false, "not a regular file"},
      {"folder", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = readWithoutHanging(dir.file(c.name), {.maxBytes = 100});
    if (c.wantContent) {
      // Two layers are tested: the result may hold an error, and its optional may be empty.
      ASSERT_TRUE(read && *read) << (read ? "missing" : read.error().text());
      EXPECT_EQ(**read, c.want);
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().is(base::kBadStoredFile)) << read.error().text();
    EXPECT_NE(read.error().text().find(c.want), std::string::npos) << read.error().text();
  }
  // A missing file is not an error: the result holds a value and the optional inside it is empty.
  auto missing = base::readStoredFile(dir.file("none"), {});
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST(StoredFile, OwnerRuleRefusesAnotherUsersFile) {
  testsupport::TempDir dir;
  std::string theirs = "/etc/passwd";  // root's, readable by all
  // Root owns /etc/passwd, so under root that file would count as our own. Root may give files
  // away, though, so a file is made and handed to another user id.
  if (::geteuid() == 0) {
    theirs = dir.file("theirs");
    writeText(theirs, "{}");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }
  // The same file is first read with Anyone, which shows that it is readable and within the cap.
  // The refusal below then comes from the owner rule alone.
  EXPECT_TRUE(base::readStoredFile(theirs, {.maxBytes = 1 << 20, .owner = base::FileOwner::Anyone}));
  auto read = base::readStoredFile(theirs, {.maxBytes = 1 << 20, .owner = base::FileOwner::Us});
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().is(base::kBadStoredFile));
  EXPECT_NE(read.error().text().find("owned by another user"), std::string::npos);
}

TEST(StoredFile, WhatCannotBeUsedIsKeptAsideBeforeASave) {
  // Accepts whatever begins with "good". The "too large" row would therefore decode, and is kept
  // aside only because its 4 + 200 = 204 bytes exceed the cap of 100.
  const auto decodes = [](std::string_view text) { return text.rfind("good", 0) == 0; };
  const base::StoredFileRules rules{.maxBytes = 100};
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    bool keptAside;
  } cases[] = {
      {"missing", [](const std::string&) {}, false},
      {"decodes", [](const std::string& p) { writeText(p, "good"); }, false},
      {"junk", [](const std::string& p) { writeText(p, "junk"); }, true},
      {"too large", [](const std::string& p) { writeText(p, "good" + std::string(200, ' ')); }, true},
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true},
      {"link",
       [](const std::string& p) {
         writeText(p + ".target", "good");
         fs::create_symlink(p + ".target", p);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string path = dir.file("stored.json");
    c.make(path);
    // symlink_status looks at the link and not at its target, so the type recorded here can be
    // compared with that of the moved entry.
    const auto before = fs::symlink_status(path).type();
    // Only a regular file is read here, because opening the FIFO would block the test itself.
    const std::string content = before == fs::file_type::regular ? readText(path) : "";
    auto kept = std::async(std::launch::async, [&] { return base::keepUndecodableStoredFile(path, rules, decodes); });
    ASSERT_EQ(kept.wait_for(kNoBlockWait), std::future_status::ready) << "blocked";
    // Success also covers having nothing to do, as with a missing file or one that decodes.
    ASSERT_TRUE(kept.get());
    // Asks about the entry itself, so a moved link counts whether or not its target can be
    // reached.
    EXPECT_EQ(fs::exists(fs::symlink_status(path + ".bad")), c.keptAside);
    if (!c.keptAside) continue;
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "moved, so the save writes a new file";
    EXPECT_EQ(fs::symlink_status(path + ".bad").type(), before) << "kept as it was";
    if (before == fs::file_type::regular) {
      EXPECT_EQ(readText(path + ".bad"), content);
    }
    if (before == fs::file_type::symlink) {
      EXPECT_EQ(readText(path + ".target"), "good") << "the target is untouched";
    }
  }
}

TEST(StoredFile, KeepingAsideFailsWhenTheCopyCannotBeMadeAndNeverMovesAFolder) {
  testsupport::TempDir dir;
  // A name so long that no copy's name fits the file system's limit of 255 bytes.
  const std::string longName = dir.file(std::string(252, 'n'));
  writeText(longName, "junk");
  auto kept = base::keepUndecodableStoredFile(longName, {}, [](std::string_view) { return false; });
  // The error matters to a caller about to save: the damaged content is still at the path and
  // would be overwritten.
  ASSERT_FALSE(kept);
  EXPECT_EQ(readText(longName), "junk") << "left in place";

  // A folder with content where the first copy would go is passed over, never replaced.
  const std::string path = dir.file("stored.json");
  writeText(path, "junk");
  // Takes the first copy's name, so the copy has to move on to ".bad.1".
  fs::create_directories(path + ".bad/inside");
  ASSERT_TRUE(base::keepUndecodableStoredFile(path, {}, [](std::string_view) { return false; }));
  EXPECT_TRUE(fs::is_directory(path + ".bad/inside"));
  EXPECT_EQ(readText(path + ".bad.1"), "junk");

  const std::string folder = dir.file("folder.json");
  fs::create_directories(folder + "/work");
  EXPECT_FALSE(base::keepBadStoredFile(folder));
  EXPECT_TRUE(fs::is_directory(folder + "/work")) << "a folder is somebody's work, never moved";
}

// A file found damaged at start after start: every copy made before stays as it was, however
// many follow. The series is bounded; once it is full, the earliest copies are the ones kept.
TEST(StoredFile, ADamagedFileFoundAgainNeverReplacesAnEarlierCopy) {
  testsupport::TempDir dir;
  const std::string path = dir.file("stored.json");
  std::vector<std::string> logged;
  // The writer refers to the local vector, so the previous writer goes back once the rounds are
  // done.
  base::LogWriter previous =
      base::StandardLog::exchangeWriter([&](std::string_view line) { logged.emplace_back(line); });
  // Two rounds more than there are names: the first kMaxBadCopies rounds fill the series and the
  // last two meet it full.
  const int rounds = base::kMaxBadCopies + 2;
  for (int round = 0; round < rounds; ++round) {
    // The round number in the text lets each copy be traced to the round that made it.
    writeText(path, "damaged at start " + std::to_string(round));
    ASSERT_TRUE(base::keepUndecodableStoredFile(path, {}, [](std::string_view) { return false; })) << round;
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "the place is free for the save, round " << round;
  }
  base::StandardLog::exchangeWriter(std::move(previous));

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  // Directory order is unspecified, hence the sort. Sorting as text agrees with the numeric order
  // of want while suffixes have one digit; "bad.10" would come before "bad.2".
  std::sort(names.begin(), names.end());
  // The first copy has no number, so entry i for i > 0 ends in ".bad.i", and the highest number is
  // kMaxBadCopies - 1.
  std::vector<std::string> want{"stored.json.bad"};
  for (int i = 1; i < base::kMaxBadCopies; ++i) want.push_back("stored.json.bad." + std::to_string(i));
  EXPECT_EQ(names, want) << "a bounded series and nothing else";
  for (int i = 0; i < base::kMaxBadCopies; ++i)
    EXPECT_EQ(readText(dir.file(want[static_cast<size_t>(i)])), "damaged at start " + std::to_string(i));

  // One line per round, naming the copy made, or saying that the file went.
  ASSERT_EQ(logged.size(), static_cast<size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    const std::string& line = logged[static_cast<size_t>(i)];
    if (i < base::kMaxBadCopies) {
      EXPECT_NE(line.find("it is kept as " + want[static_cast<size_t>(i)] + " beside it"), std::string::npos) << line;
      continue;
    }
    // With the series full, the damaged file is removed instead of copied, which still frees the
    // path for the save.
    EXPECT_NE(line.find(path + " could not be used and is removed"), std::string::npos) << line;
  }
}

TEST(SaveFailures, EachKindIsToldOnceAndListenersAreWoken) {
  // Reports are remembered across the process, so one made earlier could silence those below.
  base::resetSaveFailuresForTest();
  int woken = 0;
  base::SaveFailureListener listener([&] { ++woken; });
  // The notices checked below carry only the cause, "permission denied"; the operation, the path
  // and the "prefs" wrapping are left out.
  const base::Error denied = base::errnoError("rename /x/prefs.json", EACCES);
  base::reportSaveFailure(base::SavedThing::Preferences, base::Error::wrap("prefs", denied));
  base::reportSaveFailure(base::SavedThing::Preferences, base::Error::wrap("prefs", denied));  // same kind
  // What counts as the same kind is the saved thing together with the cause. Four reports thus
  // make three notices: preferences denied, preferences out of space, and window geometry denied.
  base::reportSaveFailure(base::SavedThing::Preferences, base::errnoError("write /x/prefs.json", ENOSPC));
  base::reportSaveFailure(base::SavedThing::WindowGeometry, denied);

  const auto notices = base::takeSaveFailureNotices();
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0].text(), "Could not save the preferences: permission denied");
  EXPECT_EQ(notices[1].text(), "Could not save the preferences: no space left on device");
  EXPECT_EQ(notices[2].text(), "Could not save the window's size and place: permission denied");
  // The repeated report woke nobody, so the listener ran three times for four reports.
  EXPECT_EQ(woken, 3);
  EXPECT_TRUE(base::takeSaveFailureNotices().empty()) << "taken once";
  // Taking the notices empties the list but not the memory of what was told, so this repeat stays
  // silent until the reset.
  base::reportSaveFailure(base::SavedThing::WindowGeometry, denied);
  EXPECT_TRUE(base::takeSaveFailureNotices().empty()) << "already told in this process";
  base::resetSaveFailuresForTest();
}

}  // namespace
