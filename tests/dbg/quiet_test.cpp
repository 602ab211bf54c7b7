/*
 * Runs the quiet log against real files in a temporary folder and reads them back line by line.
 * The fixture builds each log on a manual clock, so pauses are stepped through instead of waited
 * for, and gives it the folder through a callback, so a test can move the log by changing one
 * string. It also puts its own writer under the standard log, to see what still reaches it while
 * lines are copied to the quiet log. The last test uses the process-wide switch, whose state
 * outlives a single test.
 */
#include "dbg/quiet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that is missing or can't be opened reads as an empty string, so the size checks in the
// tests fail with a message instead of the helper throwing.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The newline that ends the last line adds no empty entry, so the count is the number of lines
// written.
std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(readText(path));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// "dddd-dd-dd dd:dd:dd.ddd [<pid>] " at the start of line ('d' is any decimal digit).
bool hasStamp(const std::string& line, const std::string& pid) {
  // With the pid 4242 the pattern is 31 characters long: 23 for date and time, 2 for " [", 4 for
  // the pid and 2 for "] ". A pid is all digits, so it can't be mistaken for the wildcard letter.
  const std::string pattern = "dddd-dd-dd dd:dd:dd.ddd [" + pid + "] ";
  if (line.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != pattern[i]) return false;
  }
  return true;
}

// Text after "] " of an event line.
std::string textOf(const std::string& line) {
  // The first "] " is the one that closes the pid, so a later one inside the message stays in the
  // result.
  const auto at = line.find("] ");
  return at == std::string::npos ? line : line.substr(at + 2);
}

// A quiet log of its own in a temporary data folder, on a manual clock.
class QuietLogTest : public ::testing::Test {
 protected:
  QuietLogTest() : dir_(temp_.path()) {
    // This comes before the log is made, so that the log's copying sits on top of this writer and
    // not the other way round.
    previousWriter_ = base::StandardLog::exchangeWriter([this](std::string_view line) { underLines_.emplace_back(line); });
    log_ = std::make_unique<dbg::QuietLog>(
        dbg::QuietLogOptions{&clock_, [this] { return dir_; }, std::string("zvn-viewer")});
  }
  ~QuietLogTest() override {
    // The log goes first, which makes putting back the saved writer the last change to the
    // standard log. Without that step the standard log would keep a function pointing into a
    // destroyed fixture.
    log_.reset();
    base::StandardLog::exchangeWriter(previousWriter_);
  }
  std::string logPath() const { return base::joinPath(dir_, "quiet.log"); }

  testsupport::TempDir temp_;
  std::string dir_;
  base::ManualClock clock_;
  base::LogWriter previousWriter_;
  std::vector<std::string> underLines_;
  std::unique_ptr<dbg::QuietLog> log_;
};

TEST_F(QuietLogTest, OffWritesNothing) {
  log_->quietf("nothing %d", 1);
  EXPECT_FALSE(fs::exists(logPath()));
}

TEST_F(QuietLogTest, LineFormatBannerAndSwitchTexts) {
  log_->setOn(true);
  log_->setOn(true);  // switching on twice writes one ON line
  log_->quietf("dial %s: %v\r\nsecond line", "host", 3);
  log_->setOn(false);
  log_->setOn(false);  // switching off while off writes nothing
  log_->quiet("dropped while off");

  const auto got = lines(logPath());
  // Banner, ON, one message and OFF. The message has a line break in it but still takes one line,
  // because "\r\n" is written as " | ".
  ASSERT_EQ(got.size(), 4u) << readText(logPath());
  const std::string pid = std::to_string(::getpid());
  for (const auto& line : got) EXPECT_TRUE(hasStamp(line, pid)) << line;
  EXPECT_EQ(textOf(got[0]), "--- zvn-viewer ---");
  EXPECT_EQ(textOf(got[1]), "quiet log: ON — recording everything this build records, not only the network");
  EXPECT_EQ(textOf(got[2]), "dial host: 3 | second line");
  EXPECT_EQ(textOf(got[3]),
            "quiet log: OFF — nothing further is recorded until it is turned on again; this file stays where it is");

  struct stat info {};
  ASSERT_EQ(::stat(logPath().c_str(), &info), 0);
  // The mask drops the file type bits; what is left lets only the owner read and write.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Off and on again: a fresh open, so a new banner.
  log_->setOn(true);
  const auto again = lines(logPath());
  // The four earlier lines are still there: opening again appends.
  ASSERT_EQ(again.size(), 6u);
  EXPECT_EQ(textOf(again[4]), "--- zvn-viewer ---");
  EXPECT_EQ(textOf(again[5]), dbg::kOnText);
}

TEST_F(QuietLogTest, RotatesBeforePassingTwoMebibytesWithoutBanner) {
  {
    std::ofstream seed(logPath(), std::ios::binary);
    seed << "old content\n";
  }
  // Truncating to a larger size pads the file with zero bytes, which leaves room for 60 more. With
  // a four-digit pid the banner line takes 31 + 18 + 1 = 50 of them, and the ON line no longer
  // fits.
  ASSERT_EQ(::truncate(logPath().c_str(), dbg::kRotateBytes - 60), 0);
  log_->setOn(true);  // banner fits, the ON line would not: rotation first
  log_->quiet("after rotation");

  EXPECT_TRUE(fs::exists(base::joinPath(dir_, "quiet.log.old")));
  // Larger than the padded size, so the banner went into the old file before it was renamed.
  EXPECT_GT(fs::file_size(base::joinPath(dir_, "quiet.log.old")), dbg::kRotateBytes - 60);
  const auto got = lines(logPath());
  ASSERT_EQ(got.size(), 2u) << readText(logPath());
  EXPECT_EQ(textOf(got[0]), dbg::kOnText) << "no banner after a rotation";
  EXPECT_EQ(textOf(got[1]), "after rotation");
}

TEST_F(QuietLogTest, FailedOpenPausesThirtySeconds) {
  dir_ = temp_.file("missing");  // cannot open a file in a folder that does not exist
  // The open fails here and starts the pause. Creating the folder right afterwards doesn't shorten
  // it.
  log_->setOn(true);
  fs::create_directories(dir_);
  log_->quiet("lost: within the pause");
  clock_.advance(29s);
  log_->quiet("lost: still within the pause");
  EXPECT_FALSE(fs::exists(logPath()));
  // 29 + 2 = 31 seconds since the failed open, just past the pause.
  clock_.advance(2s);
  log_->quiet("kept");
  const auto got = lines(logPath());
  // The ON line was lost in the pause, but the banner wasn't written yet and so comes with the
  // first open that works.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(textOf(got[0]), "--- zvn-viewer ---");
  EXPECT_EQ(textOf(got[1]), "kept");
}

TEST_F(QuietLogTest, FailedWriteClosesAndReopensWithoutBannerAfterPause) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
  // The device behind the link can be opened, but writing to it fails for lack of space, which
  // separates a failed write from a failed open.
  fs::create_symlink("/dev/full", logPath());
  log_->setOn(true);  // opens, the banner write fails
  // Removes the link and not the device, so the next open creates an ordinary file at the same
  // path.
  fs::remove(logPath());
  log_->quiet("lost");
  clock_.advance(31s);
  log_->quiet("kept");
  const auto got = lines(logPath());
  ASSERT_EQ(got.size(), 1u) << readText(logPath());
  EXPECT_EQ(textOf(got[0]), "kept") << "the banner counts as written for this run";
}

TEST_F(QuietLogTest, MovesWithTheDataDirectory) {
  log_->setOn(true);
  dir_ = temp_.file("elsewhere");
  fs::create_directories(dir_);
  log_->quiet("moved");
  // The path helper follows the changed folder, so this reads the new file. The ON line stayed
  // behind in the old one.
  const auto got = lines(logPath());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(textOf(got[0]), "--- zvn-viewer ---");
  EXPECT_EQ(textOf(got[1]), "moved");
}

TEST_F(QuietLogTest, TeeCopiesStandardLogRedactedAndCut) {
  log_->setOn(true);
  base::logf("upload %s to %s", "/home/ann/a.txt", "10.1.2.3:9150");
  base::logf("%s", std::string(1500, 'z'));
  log_->armTee();  // arming again does not copy twice
  base::logf("once");

  ASSERT_EQ(underLines_.size(), 3u) << "the previous writer still gets every line";
  EXPECT_NE(underLines_[0].find("upload /home/ann/a.txt to 10.1.2.3:9150"), std::string::npos);

  const auto got = lines(logPath());
  // Banner and ON line, then one copy of each of the three standard log lines.
  ASSERT_EQ(got.size(), 5u) << readText(logPath());
  EXPECT_EQ(textOf(got[2]), "log: upload <path> to <addr>");
  EXPECT_EQ(textOf(got[3]), "log: " + std::string(1000, 'z') + " …(500 more bytes dropped)");
  EXPECT_EQ(textOf(got[4]), "log: once");

  log_->setOn(false);
  base::logf("not copied");
  // The sixth line is the OFF text; the line logged after it reached only the writer underneath.
  EXPECT_EQ(lines(logPath()).size(), 6u);
  EXPECT_EQ(underLines_.size(), 4u);
}

TEST(ProcessQuietLog, SwitchAndFormatThroughTheDataDirectory) {
  testsupport::TempDir temp;
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", temp.file("config"));
  // Holds only if no earlier test in the same process left the switch on; this one turns it off
  // again before it reads the file.
  EXPECT_FALSE(dbg::QuietOn());
  dbg::Quiet("never %s", "formatted");
  dbg::SetQuiet(true);
  EXPECT_TRUE(dbg::QuietOn());
  dbg::Quiet("value %d", 42);
  dbg::SetQuiet(false);
  const auto got = lines(temp.file("config/ZVN/quiet.log"));
  // Banner, ON, the value and OFF. The text sent before switching on is not among them.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(textOf(got[2]), "value 42");
}

}  // namespace
