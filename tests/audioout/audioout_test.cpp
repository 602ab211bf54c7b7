// The player over stand-in player programs: shell scripts in a temporary folder, given as the
// search path, that write their arguments and what they read to files beside them. The real
// players on this machine are never started.
#include "audioout/audioout.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "audioout/exec_player.h"
#include "base/files.h"
#include "base/text.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The limit is a ceiling for child processes that are slow to start on a loaded machine, so tests
// wait on a condition rather than sleep for a guessed time.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 15s) {
  return testsupport::eventually(pred, limit, 2ms);
}

// A folder of stand-in players.
class Players {
 public:
  // A player that records its arguments (one a line) in <name>.argv and its input in <name>.pcm.
  void recording(const std::string& name) {
    // The arguments appear whole (written aside, then moved), so a reader never sees half of them.
    write(name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir_.file(name + ".argv.part") + "'\n/bin/mv '" +
                    dir_.file(name + ".argv.part") + "' '" + dir_.file(name + ".argv") + "'\nexec /bin/cat > '" +
                    dir_.file(name + ".pcm") + "'\n");
  }
  // Any other behaviour: the script's body after "#!/bin/sh".
  void script(const std::string& name, const std::string& body) { write(name, "#!/bin/sh\n" + body + "\n"); }
  // A file of that name that cannot be started (its interpreter does not exist).
  void broken(const std::string& name) { write(name, "#!/nonexistent/interpreter\n"); }

  std::string path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  // Gives an empty list while the file is missing, so a test can poll it. The script ends each
  // argument with a newline, so the empty piece after the last one is dropped: "-q\n-t\n" gives
  // "-q" and "-t".
  std::vector<std::string> argv(const std::string& name) const {
    auto text = base::readFile(dir_.file(name + ".argv"));
    if (!text) return {};
    auto lines = base::split(*text, "\n");
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
  // Means something only for players made by recording(): those made by script() or broken() write
  // no argv file. Because the file is moved into place, true also means that argv() will read the
  // full list.
  bool ran(const std::string& name) const { return fs::exists(dir_.file(name + ".argv")); }

 private:
  void write(const std::string& name, const std::string& text) {
    // The unnamed stream closes at the end of this statement, so the text is on file before the
    // script is made executable and started.
    std::ofstream(dir_.file(name)) << text;
    ::chmod(dir_.file(name).c_str(), 0755);
  }
  testsupport::TempDir dir_;
};

const std::vector<std::string> kFfplay48k = {"-hide_banner", "-loglevel", "error", "-nodisp", "-autoexit", "-f",
                                             "s16le", "-ar", "48000", "-ac", "1", "-i", "-"};
// The rate stands at index 4, which the test of the fallback rate reads by position.
const std::vector<std::string> kPlay48k = {"-q", "-t", "raw", "-r", "48000", "-e", "signed", "-b", "16", "-c", "1", "-"};

TEST(AudioOpen, PicksTheFirstPlayerFoundWithItsExactArguments) {
  // sox takes the same arguments as play, then "-d" to name the default sound device as its
  // output.
  std::vector<std::string> soxArgs = kPlay48k;
  soxArgs.push_back("-d");
  struct Case {
    std::vector<std::string> installed;
    std::string used;
    std::vector<std::string> argv;
  } cases[] = {
      {{"ffplay", "play", "sox"}, "ffplay", kFfplay48k},
      {{"play", "sox"}, "play", kPlay48k},
      {{"sox"}, "sox", soxArgs},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case: an argv file left by the case before would make ran() true for
    // a player that was not started.
    Players players;
    for (const auto& name : c.installed) players.recording(name);
    auto player = audioout::Open(48000, players.path());
    ASSERT_TRUE(player) << player.error().text();
    EXPECT_TRUE(eventually([&] { return players.ran(c.used); })) << c.used;
    EXPECT_EQ(players.argv(c.used), c.argv) << c.used;
    (void)(*player)->Close();
    for (const auto& name : c.installed)
      if (name != c.used) {
        // A player further down the order must stay unstarted although it is installed.
        EXPECT_FALSE(players.ran(name)) << name << " also started";
      }
  }
}

TEST(AudioOpen, RateOfZeroOrLessPlaysAt24000) {
  for (const int64_t rate : {int64_t(0), int64_t(-8000)}) {
    Players players;
    players.recording("play");
    auto player = audioout::Open(rate, players.path());
    ASSERT_TRUE(player);
    // Waits for the full count of 12 arguments, and stops the test if they never come, because
    // indexing an empty list below would be undefined.
    ASSERT_TRUE(eventually([&] { return players.argv("play").size() == kPlay48k.size(); }));
    EXPECT_EQ(players.argv("play")[4], "24000") << rate;
    (void)(*player)->Close();
  }
}

TEST(AudioOpen, FailingFirstPlayerIsReportedAndNoOtherIsTried) {
  Players players;
  // The file exists and is executable, so the search finds it and the failure comes only from
  // starting it.
  players.broken("ffplay");
  players.recording("play");
  players.recording("sox");
  auto player = audioout::Open(48000, players.path());
  ASSERT_FALSE(player);
  EXPECT_TRUE(player.error().text().starts_with("start ffplay: ")) << player.error().text();
  // A player started by mistake needs a moment to leave its argv file; without this pause the
  // checks below could pass before it did.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(players.ran("play"));
  EXPECT_FALSE(players.ran("sox"));
}

TEST(AudioOpen, NoPlayerNamesWhatWasTriedAndWhatToInstall) {
  Players players;
  players.script("mpv", "exit 0");  // not a candidate
  auto player = audioout::Open(48000, players.path());
  ASSERT_FALSE(player);
  // The error's kind is checked apart from its text, so callers can test for it without matching
  // words.
  EXPECT_TRUE(player.error().is(audioout::kNotSupported));
  EXPECT_EQ(player.error().text(),
            "playing remote sound is not supported on this platform — no audio player found (tried ffplay, play, "
            "sox); install one first: sudo apt install sox   (or: sudo apt install ffmpeg)");
}

TEST(AudioLookPath, OnlyAbsoluteEntriesAndExecutableFiles) {
  Players players;
  players.recording("ffplay");
  // Names the same folder as players.path(), where ffplay does exist, so an empty result can only
  // come from the entry being relative.
  const std::string relative = fs::relative(players.path(), fs::current_path()).string();
  ASSERT_FALSE(relative.empty());
  ASSERT_NE(relative.front(), '/');
  EXPECT_EQ(audioout::lookPath("ffplay", relative), "") << "a relative entry is skipped";
  // The leading and trailing colons add empty entries, which a shell would read as the current
  // folder; here they find nothing.
  EXPECT_EQ(audioout::lookPath("ffplay", ":" + relative + ":"), "");
  EXPECT_EQ(audioout::lookPath("ffplay", "/nonexistent:" + players.path()), players.file("ffplay"));
  // A slash at the end of an entry is not doubled in the result.
  EXPECT_EQ(audioout::lookPath("ffplay", players.path() + "/"), players.file("ffplay"));

  testsupport::TempDir other;
  std::ofstream(other.file("play")) << "#!/bin/sh\n";  // not executable
  fs::create_directory(other.file("sox"));              // a folder
  EXPECT_EQ(audioout::lookPath("play", other.path()), "");
  EXPECT_EQ(audioout::lookPath("sox", other.path()), "");
  EXPECT_EQ(audioout::lookPath("../ffplay", players.path()), "") << "a name with a slash is no program name";
}

TEST(AudioPlayer, FeedsThePcmInOrder) {
  Players players;
  players.recording("ffplay");
  auto player = audioout::Open(16000, players.path());
  ASSERT_TRUE(player);
  std::string sent;
  for (int i = 0; i < 20; ++i) {
    // Each chunk has its own letter and length (1000 "a", 1001 "b", up to 1019 "t", 20190 bytes in
    // all), so a lost, repeated or swapped chunk shows in the comparison.
    const std::string chunk(1000 + i, static_cast<char>('a' + i));
    sent += chunk;
    ASSERT_TRUE((*player)->Write(std::span(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size())));
    std::this_thread::sleep_for(1ms);  // a pace the queue keeps up with
  }
  EXPECT_TRUE((*player)->Write({})) << "empty input is nothing";
  // cat writes the file as it reads, so the test waits for the full size before comparing the
  // contents.
  EXPECT_TRUE(eventually([&] {
    auto got = base::readFile(players.file("ffplay.pcm"));
    return got && got->size() == sent.size();
  }));
  EXPECT_EQ(*base::readFile(players.file("ffplay.pcm")), sent);
  EXPECT_TRUE((*player)->Close());
  EXPECT_TRUE((*player)->Close()) << "a second close is harmless";
}

TEST(AudioPlayer, PlayerThatNeverReadsNeverBlocksTheWriter) {
  Players players;
  // exec puts the sleep in place of the shell, so the process started is the one that holds the
  // pipe, with no child of its own to outlive it.
  players.script("ffplay", "exec /bin/sleep 600");
  auto opened = audioout::Open(48000, players.path());
  ASSERT_TRUE(opened);
  // The concrete type is needed for queued(), which tells when the pump has taken a chunk.
  auto* player = dynamic_cast<audioout::execPlayer*>(opened->get());
  ASSERT_NE(player, nullptr);
  // Larger than any pipe: the pump takes it and waits in its write for good.
  const std::vector<uint8_t> big(4 << 20, 1);
  ASSERT_TRUE(player->Write(big));
  // An empty queue means the pump holds the big chunk, so the count below starts from zero and
  // nothing more is taken out.
  ASSERT_TRUE(eventually([&] { return player->queued() == 0; }));
  const std::vector<uint8_t> small(960, 2);
  const auto start = std::chrono::steady_clock::now();
  // With room for 64 chunks, 136 of these 200 are dropped, yet each write still reports success.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(player->Write(small));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "writes waited for the player";
  EXPECT_EQ(player->queued(), audioout::kQueueChunks) << "64 chunks wait, the rest is dropped";
  EXPECT_TRUE(player->Close()) << "close ends a pump stuck in its write";
  EXPECT_TRUE(player->Write(small)) << "a write cut short by Close is no failure of the player";
}

TEST(AudioPlayer, DeadPlayerFailsEveryLaterWrite) {
  Players players;
  players.script("play", "exit 0");
  auto player = audioout::Open(48000, players.path());
  ASSERT_TRUE(player);
  const std::vector<uint8_t> chunk(4096, 3);
  base::Status written = base::ok();
  // The first writes may succeed, since the player's end shows only once the pipe breaks. The
  // result is kept outside the lambda so the first failure can be compared with later ones.
  ASSERT_TRUE(eventually([&] {
    written = (*player)->Write(chunk);
    return !written.has_value();
  }));
  EXPECT_TRUE(written.error().text().starts_with("the system audio player stopped: ")) << written.error().text();
  for (int i = 0; i < 3; ++i) {
    auto again = (*player)->Write(chunk);
    ASSERT_FALSE(again);
    // The first failure sticks: later writes repeat its text rather than report a new error.
    EXPECT_EQ(again.error().text(), written.error().text());
  }
  // The failure belongs to the writes; closing a player that has already ended still succeeds,
  // twice over.
  EXPECT_TRUE((*player)->Close());
  EXPECT_TRUE((*player)->Close());
}

}  // namespace
