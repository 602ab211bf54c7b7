/*
 * Drives theme::ThemeState against a real temporary data folder, with a clock moved by hand and a
 * probe that returns whatever the test put in answer_. A mode is followed from the stored file or
 * the fallback through Load, Set and Resolve, and judged by the file's text, the revision and the
 * watcher calls. Polling runs on the scheduler's timers, so tests that advance the clock wait with
 * eventually or drainDueTimers before they trust a counter. The last two tests use the library's
 * own default path, with XDG_CONFIG_HOME pointing at the temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/scheduler.h"
#include "base/stored_file.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "theme/theme.h"
#include "theme/theme_state.h"

namespace {

using namespace std::chrono_literals;
using theme::Appearance;
using theme::Mode;

// Waits (in real time, bounded) until done() holds.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  return testsupport::eventually(done, limit, 1ms);
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder and no
// probes counted.
class ThemeStateTest : public ::testing::Test {
 protected:
  // The data folder does not exist until the first write.
  std::string dataDir() const { return temp_.file("ZVN"); }
  std::string themeFile() const { return dataDir() + "/theme.json"; }

  std::unique_ptr<theme::ThemeState> make() {
    theme::ThemeOptions options;
    options.dataPath = [dir = dataDir()](std::string_view name) { return dir + "/" + std::string(name); };
    // The probe captures the fixture, so a state must not outlive it. The count rises before the
    // answer is read: a test that sees the new count cannot assume the answer has been used yet.
    options.probe = [this] {
      probes_.fetch_add(1);
      return answer_.load();
    };
    options.scheduler = &scheduler_;
    return std::make_unique<theme::ThemeState>(std::move(options));
  }

  // A failed ASSERT here returns from this helper only; the test that called it is marked failed
  // but runs on.
  void writeThemeFile(const std::string& text) {
    ASSERT_TRUE(base::makeDirs(dataDir()));
    ASSERT_TRUE(base::writeFile(themeFile(), text, 0644));
  }

  // The marker keeps a missing file apart from an empty one when a comparison fails.
  std::string readThemeFile() const { return base::readFile(themeFile()).value_or("<missing>"); }

  // Returns once every timer of the scheduler that is due now has run: timers fire in time
  // order, and of two due at the same time the older one first.
  void drainDueTimers() {
    std::atomic<bool> reached{false};
    // This timer is the newest of those due now, so it runs last. Once it has run, a test can
    // check that the earlier ones did nothing, which waiting for a condition cannot show.
    scheduler_.runAt(clock_.now(), [&] { reached = true; });
    ASSERT_TRUE(eventually([&] { return reached.load(); }));
  }

  // Members are destroyed in reverse order, so scheduler_ goes before the clock_ it refers to. The
  // atomics go earlier still, which is why each state made by make() has to end inside the test
  // body.
  testsupport::TempDir temp_;
  base::ManualClock clock_;
  base::Scheduler scheduler_{clock_};
  std::atomic<Appearance> answer_{Appearance::Dark};
  std::atomic<int> probes_{0};
};

TEST_F(ThemeStateTest, LoadWithoutFileOrFallbackGivesNightshineAndWritesNothing) {
  auto state = make();
  EXPECT_EQ(state->Load(), Mode::Nightshine);
  EXPECT_EQ(state->Current(), Mode::Nightshine);
  EXPECT_FALSE(base::exists(themeFile()));
  EXPECT_FALSE(base::exists(dataDir()));
  EXPECT_EQ(state->Revision(), 0u);
}

// A file with a known name wins and the fallback is not even called. Anything else in the file,
// such as the unknown name "Sunrise", the number 5, an array or cut-off JSON, counts as nothing
// stored: the fallback is asked, and Nightshine is used if it has no answer either.
TEST_F(ThemeStateTest, LoadReadsTheFileThenTheFallbackThenNightshine) {
  struct Case {
    std::optional<std::string> file;
    std::optional<Mode> fallback;  // nullopt: the fallback reports nothing stored
    bool giveFallback;
    Mode want;
    bool fallbackCalled;
  };
  const std::vector<Case> cases = {
      {R"({"theme":"sunrise"})", Mode::Sunshine, true, Mode::Sunrise, false},
      {R"({"theme":"light"})", std::nullopt, true, Mode::Sunshine, false},
      {R"({"theme":"midnight"})", std::nullopt, false, Mode::Nightshine, false},
      {R"({"theme":"system"})", std::nullopt, false, Mode::System, false},
      {R"({"Theme":"sunrise"})", std::nullopt, false, Mode::Sunrise, false},  // keys match in any case
      {R"({"theme":"Sunrise"})", Mode::Sunshine, true, Mode::Sunshine, true},
      {R"({"theme":"Sunrise"})", std::nullopt, false, Mode::Nightshine, false},
      {R"({"theme":5})", Mode::Sunshine, true, Mode::Sunshine, true},
      {R"(["sunrise"])", Mode::Sunshine, true, Mode::Sunshine, true},
      {"{\"theme\":\"sunr", Mode::Sunshine, true, Mode::Sunshine, true},
      {"", std::nullopt, true, Mode::Nightshine, true},
      {std::nullopt, Mode::Nightshine, true, Mode::Nightshine, true},
      {std::nullopt, Mode::Sunshine, true, Mode::Sunshine, true},
  };
  for (const Case& c : cases) {
    // Without this the file of the row before would still be there for the rows that store none.
    std::filesystem::remove_all(dataDir());
    if (c.file) writeThemeFile(*c.file);
    auto state = make();
    bool called = false;
    theme::LegacyFallback fallback;
    // When the row gives no fallback, Load receives an empty std::function and has to cope with
    // it.
    if (c.giveFallback) {
      fallback = [&] {
        called = true;
        return c.fallback;
      };
    }
    EXPECT_EQ(state->Load(fallback), c.want) << c.file.value_or("<no file>");
    EXPECT_EQ(called, c.fallbackCalled) << c.file.value_or("<no file>");
    EXPECT_EQ(state->Revision(), 0u);
    if (c.file) {
      EXPECT_EQ(readThemeFile(), *c.file) << "Load never writes";
    }
  }
}

TEST_F(ThemeStateTest, OnlyTheFirstLoadReads) {
  writeThemeFile(R"({"theme":"sunrise"})");
  auto state = make();
  EXPECT_EQ(state->Load(), Mode::Sunrise);
  // File and fallback now both say Sunshine, so a second Load that returns Sunrise can have read
  // neither.
  writeThemeFile(R"({"theme":"sunshine"})");
  bool called = false;
  EXPECT_EQ(state->Load([&] {
    called = true;
    return std::optional<Mode>(Mode::Sunshine);
  }),
            Mode::Sunrise);
  EXPECT_FALSE(called);
}

TEST_F(ThemeStateTest, AnOlderNameIsRewrittenInTheCurrentFormByTheNextSet) {
  writeThemeFile(R"({"theme":"light"})");
  auto state = make();
  ASSERT_EQ(state->Load(), Mode::Sunshine);
  // Setting the mode that is already current still writes, and that write turns "light" into
  // "sunshine" on disk.
  state->Set(Mode::Sunshine);
  EXPECT_EQ(readThemeFile(), R"({"theme":"sunshine"})");
  EXPECT_EQ(state->Revision(), 0u) << "the same mode is no change";
}

TEST_F(ThemeStateTest, SetWritesEveryTimeButAnnouncesOnlyChanges) {
  auto state = make();
  int calls = 0;
  auto remove = state->Watch([&] { ++calls; });
  state->Load();
  state->Set(Mode::Nightshine);  // unchanged after Load: written, not announced
  EXPECT_EQ(readThemeFile(), R"({"theme":"nightshine"})");
  EXPECT_EQ(state->Revision(), 0u);
  EXPECT_EQ(calls, 0);

  state->Set(Mode::Sunrise);
  EXPECT_EQ(readThemeFile(), R"({"theme":"sunrise"})");
  EXPECT_EQ(state->Current(), Mode::Sunrise);
  EXPECT_EQ(state->Revision(), 1u);
  EXPECT_EQ(calls, 1);

  // With the file gone, finding it again proves that the second Set wrote; the old text would have
  // matched either way.
  std::filesystem::remove(themeFile());
  state->Set(Mode::Sunrise);
  EXPECT_EQ(readThemeFile(), R"({"theme":"sunrise"})") << "written even when unchanged";
  EXPECT_EQ(state->Revision(), 1u);
  EXPECT_EQ(calls, 1);
  remove();
}

// Nightshine is also the default, yet here it raises the revision to 1, whereas after a Load the
// same Set leaves it at 0. A mode counts as unchanged only once one has been loaded or set.
TEST_F(ThemeStateTest, TheFirstSetBeforeAnyLoadIsAChange) {
  auto state = make();
  int calls = 0;
  auto remove = state->Watch([&] { ++calls; });
  state->Set(Mode::Nightshine);
  EXPECT_EQ(state->Revision(), 1u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(state->Load(), Mode::Nightshine) << "Set counts as loaded";
  remove();
}

TEST_F(ThemeStateTest, TheFileIsReplacedAtomicallyWithReadableRights) {
  auto state = make();
  for (Mode mode : {Mode::Sunshine, Mode::Sunrise, Mode::System, Mode::Nightshine}) state->Set(mode);
  std::vector<std::string> names;
  // Listing the whole folder after four writes would show any helper file that a replacement left
  // beside theme.json.
  for (const auto& entry : std::filesystem::directory_iterator(dataDir())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"theme.json"}) << "no temporary file is left behind";
  struct stat info {};
  ASSERT_EQ(::stat(themeFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(readThemeFile(), R"({"theme":"nightshine"})");
}

TEST_F(ThemeStateTest, AFailedWriteStillChangesTheModeAndIsReported) {
  // The record of failed saves belongs to the process, not to the state, so it is cleared before
  // the test, to count only its own failure, and again after it for the tests that follow.
  base::resetSaveFailuresForTest();
  // The data folder's place is taken by a plain file, so nothing can be written there.
  ASSERT_TRUE(base::writeFile(dataDir(), "not a folder"));
  auto state = make();
  state->Set(Mode::Sunrise);
  EXPECT_EQ(state->Current(), Mode::Sunrise);
  EXPECT_EQ(state->Revision(), 1u);
  const auto notices = base::takeSaveFailureNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].thing, base::SavedThing::Theme);
  base::resetSaveFailuresForTest();
}

TEST_F(ThemeStateTest, AFileThatDidNotLoadIsKeptAsideBeforeTheNextSet) {
  // The first two rounds store text that does not load. The third stands for a FIFO, whose plain
  // opening for reading would block until a writer came, so Load has to return without one.
  for (const std::string& stored : {std::string(R"({"theme":"Sunrise"})"), std::string("{oops"), std::string()}) {
    SCOPED_TRACE(stored);
    std::filesystem::remove_all(dataDir());
    writeThemeFile(stored);
    if (stored.empty()) {  // a FIFO: never waited on
      std::filesystem::remove(themeFile());
      ASSERT_EQ(::mkfifo(themeFile().c_str(), 0644), 0);
    }
    auto state = make();
    EXPECT_EQ(state->Load(), Mode::Nightshine);
    state->Set(Mode::Sunshine);
    EXPECT_EQ(readThemeFile(), R"({"theme":"sunshine"})");
    // The FIFO must be moved aside as it is, since reading it back would block; for the other
    // rounds the kept copy must hold the exact old text.
    if (stored.empty()) {
      EXPECT_TRUE(std::filesystem::is_fifo(themeFile() + ".bad"));
    } else {
      EXPECT_EQ(base::readFile(themeFile() + ".bad").value_or("<missing>"), stored);
    }
  }
}

TEST_F(ThemeStateTest, RemoversRemoveExactlyTheirOwnRegistration) {
  auto state = make();
  int first = 0, second = 0;
  auto removeFirst = state->Watch([&] { ++first; });
  auto removeSecond = state->Watch([&] { ++second; });
  // A null callback is accepted and still yields a remover that can be called, even twice.
  auto removeNothing = state->Watch(nullptr);
  removeNothing();
  removeNothing();
  state->Set(Mode::Sunshine);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  removeFirst();
  // The second call must not take away the other watcher, whose count goes on to 2 below.
  removeFirst();
  state->Set(Mode::Sunrise);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  state.reset();
  removeSecond();  // after the state is gone: harmless
}

TEST_F(ThemeStateTest, AWatcherMayWatchAndRemoveFromItsCallback) {
  auto state = make();
  int added = 0;
  std::function<void()> removeSelf;
  std::vector<std::function<void()>> removers;
  // The callback captures removeSelf by reference because Watch has not returned yet; by the time
  // Set runs the callback, the variable holds the remover.
  removeSelf = state->Watch([&] {
    removers.push_back(state->Watch([&] { ++added; }));
    removeSelf();
  });
  state->Set(Mode::Sunshine);  // the first watcher adds one and removes itself
  state->Set(Mode::Sunrise);   // only the added one runs
  // Had the added watcher run in the round that added it, this would be 2; had the first watcher
  // stayed, removers would hold two entries.
  EXPECT_EQ(added, 1);
  EXPECT_EQ(removers.size(), 1u);
}

// Sunrise is the one mode whose two parts differ: a Sunshine surface with Nightshine chrome.
// System follows the probe, and NoAnswer is treated as dark.
TEST_F(ThemeStateTest, ResolveSurfaceAndChrome) {
  struct Case {
    Mode mode;
    Appearance system;
    Mode resolved, surface, chrome;
  };
  const std::vector<Case> cases = {
      {Mode::Nightshine, Appearance::Light, Mode::Nightshine, Mode::Nightshine, Mode::Nightshine},
      {Mode::Sunshine, Appearance::Dark, Mode::Sunshine, Mode::Sunshine, Mode::Sunshine},
      {Mode::Sunrise, Appearance::Dark, Mode::Sunrise, Mode::Sunshine, Mode::Nightshine},
      {Mode::System, Appearance::Dark, Mode::Nightshine, Mode::Nightshine, Mode::Nightshine},
      {Mode::System, Appearance::Light, Mode::Sunshine, Mode::Sunshine, Mode::Sunshine},
      {Mode::System, Appearance::NoAnswer, Mode::Nightshine, Mode::Nightshine, Mode::Nightshine},
  };
  for (const Case& c : cases) {
    answer_ = c.system;
    probes_ = 0;
    // A new state for each row, since the system's answer is kept once asked: the five calls below
    // cause one probe for System, and an old state would reuse the previous row's answer.
    auto state = make();
    EXPECT_EQ(state->Resolve(c.mode), c.resolved);
    EXPECT_EQ(state->Surface(c.mode), c.surface);
    EXPECT_EQ(state->Chrome(c.mode), c.chrome);
    EXPECT_EQ(state->SurfaceIsDark(c.mode), c.surface == Mode::Nightshine);
    EXPECT_EQ(state->ChromeIsDark(c.mode), c.chrome == Mode::Nightshine);
    // Only following the system asks it, and only once however often it resolves.
    EXPECT_EQ(probes_.load(), c.mode == Mode::System ? 1 : 0);
  }
}

TEST_F(ThemeStateTest, FollowingTheSystemNoticesASwitchAtTheNextTick) {
  auto state = make();
  state->Set(Mode::System);
  const uint64_t start = state->Revision();
  std::atomic<int> calls{0};
  auto remove = state->Watch([&] { calls.fetch_add(1); });
  answer_ = Appearance::Dark;
  // This first answer, Dark, is what later ticks are compared with; getting it is not announced as
  // a switch.
  ASSERT_EQ(state->Resolve(Mode::System), Mode::Nightshine);
  ASSERT_EQ(probes_.load(), 1);

  answer_ = Appearance::Light;  // the user switches the desktop to light
  clock_.advance(theme::kSystemPollInterval);
  // The revision rises before the watchers are called: wait for the call.
  ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
  EXPECT_EQ(state->Revision(), start + 1);
  EXPECT_EQ(state->Resolve(Mode::System), Mode::Sunshine);

  // A tick without a switch asks again but announces nothing.
  clock_.advance(theme::kSystemPollInterval);
  // Probe 1 came from Resolve, 2 from the tick that found the switch and 3 from this one. The
  // count rises as the probe starts, so calls is checked only after the state is gone and the
  // answer can no longer lead to a call.
  ASSERT_TRUE(eventually([&] { return probes_.load() == 3; }));
  state.reset();  // waits for the question in flight
  EXPECT_EQ(calls.load(), 1);
  remove();
}

TEST_F(ThemeStateTest, TicksInAnotherModeDoNotAskTheSystem) {
  auto state = make();
  ASSERT_EQ(state->Resolve(Mode::System), Mode::Nightshine);  // starts the poll
  ASSERT_EQ(probes_.load(), 1);
  state->Set(Mode::Sunrise);
  const uint64_t revision = state->Revision();
  // The answer differs from the one kept, so a tick that did ask would show up in both the probe
  // count and the revision.
  answer_ = Appearance::Light;
  for (int tick = 0; tick < 3; ++tick) clock_.advance(theme::kSystemPollInterval);
  drainDueTimers();  // the three ticks have run
  EXPECT_EQ(probes_.load(), 1);
  EXPECT_EQ(state->Revision(), revision);

  state->Set(Mode::System);  // back to following: the next tick asks again
  clock_.advance(theme::kSystemPollInterval);
  EXPECT_TRUE(eventually([&] { return probes_.load() == 2; }));
}

TEST_F(ThemeStateTest, DefaultDataPathIsTheProductFolderOfTheConfigurationFolder) {
  // ScopedEnv puts the old value back at the end of the test, so the user's own configuration
  // folder is not used here.
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", temp_.path());
  EXPECT_EQ(theme::defaultDataPath("theme.json"), temp_.path() + "/ZVN/theme.json");
}

TEST_F(ThemeStateTest, TheProcessWideFunctionsShareOneState) {
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", temp_.path());
  EXPECT_EQ(&theme::processTheme(), &theme::processTheme());
  theme::Load();
  const uint64_t before = theme::Revision();
  // The process-wide state may already hold some mode, so the new one is chosen to differ from it;
  // setting the same mode would leave the revision where it was.
  theme::Set(theme::Current() == Mode::Sunrise ? Mode::Sunshine : Mode::Sunrise);
  EXPECT_EQ(theme::Revision(), before + 1);
  EXPECT_TRUE(base::exists(temp_.path() + "/ZVN/theme.json"));
  EXPECT_EQ(theme::Resolve(Mode::Sunrise), Mode::Sunrise);
}

}  // namespace
