// The session's remote sound: the switch, the host's answers and the player's failures, with
// stand-in player programs on a temporary PATH (shell scripts that write down their arguments
// and what they read) or, where a test must act while a player starts, stand-in players.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/text.h"
#include "support/temp_dir.h"
#include "viewerapp/session/media_fixture.h"

namespace viewerapp::testing_support {
namespace {

class SoundSideTest : public SessionTest {
 public:
  // A session whose sound opens players with `open` (audioout::Open on $PATH when empty).
  std::shared_ptr<App> soundApp(PlayerOpener open = {}) {
    AppServices with = services();
    with.makeSide = [open](App& app) { return sideWith(app, std::make_unique<SoundSide>(app, open), nullptr); };
    return makeApp("10.0.0.5", 9150, with);
  }

  // A player program in the temporary PATH that appends a line to <name>.starts per start, keeps
  // its arguments in <name>.argv and appends what it reads to <name>.pcm.
  void recordingPlayer(const std::string& name) {
    // Absolute helpers: the PATH holds only the stand-in players. The arguments appear whole.
    script(name, "echo started >> '" + bin_.file(name + ".starts") + "'\nprintf '%s\\n' \"$@\" > '" +
                     bin_.file(name + ".argv.part") + "'\n/bin/mv '" + bin_.file(name + ".argv.part") + "' '" +
                     bin_.file(name + ".argv") + "'\nexec /bin/cat >> '" + bin_.file(name + ".pcm") + "'");
  }
  void script(const std::string& name, const std::string& body) {
    std::ofstream(bin_.file(name)) << "#!/bin/sh\n" << body << "\n";
    ::chmod(bin_.file(name).c_str(), 0755);
  }
  size_t starts(const std::string& name) {
    auto text = base::readFile(bin_.file(name + ".starts"));
    return text ? static_cast<size_t>(std::count(text->begin(), text->end(), '\n')) : 0;
  }
  std::string argLine(const std::string& name) {
    return base::readFile(bin_.file(name + ".argv")).value_or("");
  }
  size_t pcmBytes(const std::string& name) {
    return base::readFile(bin_.file(name + ".pcm")).value_or("").size();
  }

  static wire::Msg audioStart(int64_t rate) {
    wire::Msg out = msg("audio-start");
    out.Value = rate;
    return out;
  }
  // The control messages the host received, as the exact JSON text.
  static std::vector<std::string> audioRequests(KeyedPipe& pipe) {
    std::vector<std::string> out;
    const std::string control = std::to_string(kChannelControl) + ":";
    for (const std::string& line : pipe.hostReadAll())
      if (line.starts_with(control + R"({"kind":"audio")")) out.push_back(line.substr(control.size()));
    return out;
  }

  testsupport::TempDir bin_;
  testsupport::ScopedEnv path_{"PATH", bin_.path()};
};

TEST_F(SoundSideTest, PlaysWhatTheHostSendsAndFollowsItsRate) {
  recordingPlayer("ffplay");
  recordingPlayer("play");
  auto app = soundApp();
  KeyedPipe pipe;
  installPipe(*app, pipe);
  SoundSide& sound = parts(*app).sound();

  app->onAudio(std::vector<uint8_t>(100, 1));  // before "audio-start": dropped
  sound.startAudioPlayback(48000);
  EXPECT_FALSE(sound.playing()) << "the host's start while sound is off does nothing";
  EXPECT_EQ(starts("ffplay"), 0u);

  app->toggleAudio();
  EXPECT_TRUE(logHas(*app, "remote sound on — waiting for the host to start capturing…"));
  app->onCtrl(audioStart(48000));
  ASSERT_TRUE(eventually([&] { return sound.playing(); }));
  ASSERT_TRUE(eventually([&] { return !argLine("ffplay").empty(); }));
  EXPECT_EQ(argLine("ffplay"),
            "-hide_banner\n-loglevel\nerror\n-nodisp\n-autoexit\n-f\ns16le\n-ar\n48000\n-ac\n1\n-i\n-\n");
  EXPECT_TRUE(eventually([&] { return logHas(*app, "remote sound playing (48000 Hz mono)"); }));
  for (int i = 0; i < 5; ++i) app->onAudio(std::vector<uint8_t>(960, static_cast<uint8_t>(i)));
  EXPECT_TRUE(eventually([&] { return pcmBytes("ffplay") == 5 * 960; }));

  sound.startAudioPlayback(48000);
  EXPECT_EQ(starts("ffplay"), 1u) << "the same rate keeps the running player";
  app->onCtrl(audioStart(44100));
  EXPECT_TRUE(eventually([&] { return starts("ffplay") == 2 && sound.audioRate() == 44100; }));
  EXPECT_TRUE(eventually([&] { return logHas(*app, "remote sound playing (44100 Hz mono)"); }));
  EXPECT_EQ(starts("play"), 0u) << "only the first player found is used";

  app->toggleAudio();
  EXPECT_FALSE(sound.playing());
  EXPECT_TRUE(logHas(*app, "remote sound off"));
  EXPECT_EQ(audioRequests(pipe), (std::vector<std::string>{R"({"kind":"audio","value":1})", R"({"kind":"audio"})"}));
}

// The host's rate goes to the player only when a player can play it (8,000 to 192,000 Hz); any
// other plays at the default 24,000 Hz, and announcing one unplayable rate after another starts
// no new player.
TEST_F(SoundSideTest, RatesNoPlayerCanPlayPlayAtTheDefaultWithoutRestarts) {
  recordingPlayer("ffplay");
  auto app = soundApp();
  KeyedPipe pipe;
  installPipe(*app, pipe);
  app->toggleAudio();
  const auto rateOf = [&] {
    const std::vector<std::string> words = base::split(argLine("ffplay"), "\n");
    return words.size() > 8 ? words[8] : std::string();
  };
  const auto players = [&](size_t started, const std::string& rate) {
    const bool seen = eventually([&] { return starts("ffplay") == started && rateOf() == rate; });
    EXPECT_TRUE(seen) << starts("ffplay") << " started, the last at " << rateOf() << "; wanted " << started
                      << " at " << rate;
    return seen;
  };
  app->onCtrl(audioStart(9223372036854775807));
  ASSERT_TRUE(players(1, "24000"));
  // A flood of rates no player plays keeps that player; the next playable rate starts the second.
  for (int64_t rate : {int64_t(1), int64_t(-5), int64_t(7999), int64_t(0), int64_t(192001), int64_t(500000),
                       int64_t(9223372036854775807)}) {
    app->onCtrl(audioStart(rate));
  }
  app->onCtrl(audioStart(48000));
  ASSERT_TRUE(players(2, "48000"));
  const struct {
    int64_t announced;
    std::string played;
  } bounds[] = {{8000, "8000"}, {192000, "192000"}, {192001, "24000"}, {44100, "44100"}, {7999, "24000"}};
  size_t started = 2;
  for (const auto& b : bounds) {
    SCOPED_TRACE(b.announced);
    app->onCtrl(audioStart(b.announced));
    ASSERT_TRUE(players(++started, b.played));
  }
}

// A session made with no side services of its own plays through the system player on $PATH.
TEST_F(SoundSideTest, SessionsPlayThroughTheSystemPlayerByDefault) {
  recordingPlayer("play");
  AppServices with = services();
  with.makeSide = nullptr;
  auto app = makeApp("10.0.0.5", 9150, with);
  KeyedPipe pipe;
  installPipe(*app, pipe);
  app->toggleAudio();
  app->onCtrl(audioStart(22050));
  ASSERT_TRUE(eventually([&] { return logHas(*app, "remote sound playing (22050 Hz mono)"); }))
      << base::join(app->logSnapshot(), "\n");
  app->onAudio(std::vector<uint8_t>(480, 9));
  EXPECT_TRUE(eventually([&] { return pcmBytes("play") == 480; }));
  EXPECT_EQ(starts("play"), 1u);
}

TEST_F(SoundSideTest, PlayerFailuresTurnSoundOffAndTellTheHost) {
  struct Case {
    const char* what;
    std::function<void(SoundSideTest&)> install;
    std::string logPrefix;
  } cases[] = {
      {"no player", [](SoundSideTest&) {},
       "remote sound: playing remote sound is not supported on this platform — no audio player found (tried ffplay, "
       "play, sox); install one first: sudo apt install sox   (or: sudo apt install ffmpeg)"},
      {"ffplay cannot start",
       [](SoundSideTest& t) {
         std::ofstream(t.bin_.file("ffplay")) << "#!/nonexistent/interpreter\n";
         ::chmod(t.bin_.file("ffplay").c_str(), 0755);
         t.recordingPlayer("play");
       },
       "remote sound: start ffplay: "},
      {"the player dies", [](SoundSideTest& t) { t.script("sox", "exit 0"); },
       "remote sound stopped: the system audio player stopped: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(bin_.path())) std::filesystem::remove(entry.path());
    c.install(*this);
    auto app = soundApp();
    KeyedPipe pipe;
    installPipe(*app, pipe);
    app->toggleAudio();
    app->onCtrl(audioStart(16000));
    const auto logged = [&] {
      for (const auto& line : app->logSnapshot())
        if (line.starts_with(c.logPrefix)) return true;
      return false;
    };
    // A dying player shows on the writes that follow it.
    ASSERT_TRUE(eventually([&] {
      app->onAudio(std::vector<uint8_t>(4096, 7));
      return logged();
    })) << base::join(app->logSnapshot(), "\n");
    EXPECT_FALSE(app->audioOn());
    EXPECT_FALSE(parts(*app).sound().playing());
    EXPECT_EQ(starts("play"), 0u) << "nothing else tried";
    // The host is told after the line is logged, from the task that saw the player fail. Each
    // read takes what the host has been sent so far.
    std::vector<std::string> told;
    EXPECT_TRUE(eventually([&] {
      for (std::string& request : audioRequests(pipe)) told.push_back(std::move(request));
      return told.size() >= 2;
    }));
    EXPECT_EQ(told, (std::vector<std::string>{R"({"kind":"audio","value":1})", R"({"kind":"audio"})"}));
    app->disconnect();
  }
}

TEST_F(SoundSideTest, SwitchedOffWhileThePlayerStartsClosesIt) {
  GatedOpener gate;
  auto app = soundApp(gate.opener());
  app->toggleAudio();
  std::thread start([&] { parts(*app).sound().startAudioPlayback(48000); });
  ASSERT_TRUE(gate.waitForOpens(1));
  app->toggleAudio();  // off while Open runs
  gate.release(1);
  start.join();
  ASSERT_EQ(gate.opened().size(), 1u);
  EXPECT_TRUE(gate.opened()[0]->closed.load());
  EXPECT_FALSE(parts(*app).sound().playing());
  EXPECT_FALSE(logHas(*app, "remote sound playing (48000 Hz mono)"));
}

TEST_F(SoundSideTest, OverlappingStartsLeaveOnePlayer) {
  GatedOpener gate;
  auto app = soundApp(gate.opener());
  app->toggleAudio();
  std::thread first([&] { parts(*app).sound().startAudioPlayback(48000); });
  std::thread second([&] { parts(*app).sound().startAudioPlayback(44100); });
  ASSERT_TRUE(gate.waitForOpens(2));
  gate.release(2);
  first.join();
  second.join();
  const auto opened = gate.opened();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(std::count_if(opened.begin(), opened.end(), [](const auto& p) { return !p->closed.load(); }), 1)
      << "exactly one player runs";
  EXPECT_TRUE(parts(*app).sound().playing());
  app->onAudio(std::vector<uint8_t>(10, 0));
  const auto running = std::find_if(opened.begin(), opened.end(), [](const auto& p) { return !p->closed.load(); });
  EXPECT_EQ((*running)->written.load(), 10u) << "the running one is the one fed";
}

TEST_F(SoundSideTest, DropKeepsTheSwitchAndTheNextAcceptanceAsksAgain) {
  GatedOpener gate;
  gate.release(10);
  auto app = soundApp(gate.opener());
  KeyedPipe first;
  installPipe(*app, first);
  app->onCtrl(consent("accepted"));
  app->toggleAudio();
  app->onCtrl(audioStart(0));
  ASSERT_TRUE(eventually([&] { return parts(*app).sound().playing(); }));
  EXPECT_TRUE(eventually([&] { return logHas(*app, "remote sound playing (0 Hz mono)"); }))
      << "the host's own figure is shown";

  (void)first.hostEnd->Close();  // the link drops
  ASSERT_TRUE(eventually([&] { return !parts(*app).sound().playing(); }));
  EXPECT_TRUE(gate.opened()[0]->closed.load());
  EXPECT_TRUE(app->audioOn()) << "the user's choice outlives the link";

  app->disconnect();  // ends the reconnect schedule; the switch stays as it is
  EXPECT_TRUE(app->audioOn());
  KeyedPipe second;
  installPipe(*app, second);
  app->onCtrl(consent("accepted"));
  EXPECT_EQ(audioRequests(second), (std::vector<std::string>{R"({"kind":"audio","value":1})"}));
}

TEST(SoundButton, LabelAndColourFollowTheSwitch) {
  EXPECT_EQ(audioBtnLabel(true), "Remote sound · on");
  EXPECT_EQ(audioBtnLabel(false), "Remote sound · off");
  const Color off = Color::hex(0x111111), on = Color::hex(0x22cc44);
  EXPECT_EQ(audioFg(true, off, on), on);
  EXPECT_EQ(audioFg(false, off, on), off);
}

}  // namespace
}  // namespace viewerapp::testing_support
