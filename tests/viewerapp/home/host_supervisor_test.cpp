/*
 * Exercises how the viewer finds the host program, starts it as a separate process and keeps
 * polling it, from plain path lists up to a complete run. The search and ticker tests work on
 * values, temporary files and a clock. The others use a home state: they adjust services_ or the
 * environment first, then call makeState, and read results back through state.frame(). A started
 * program leaves its record in started.json, host_ counts the requests it receives, and
 * invalidations_ counts redraw requests.
 */
#include "support/test_programs.h"
#include "viewerapp/home/host_supervisor.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <thread>

#include "base/clock.h"
#include "viewerapp/home/home_fixture.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;
using base::Json;
using fakelocalhost::textReply;
using home_testing::eventually;
using home_testing::HomeTest;
using home_testing::writeText;

// Sets just the ID and name, so that a fingerprint case below can give its pins in a single
// expression.
zvnPin pin(std::string id, std::string name = "") {
  zvnPin out;
  out.ID = std::move(id);
  out.Name = std::move(name);
  return out;
}

// [SECTION] Finding the host program

TEST(HostBinary, CandidatesInsideAnApplicationBundle) {
  const std::string e = "/Applications/ZVN Viewer.app/Contents/MacOS";
  const std::string c = "/Applications/ZVN Viewer.app/Contents";
  const std::string a = "/Applications";
  std::vector<std::string> want;
  // The order of this list is the search priority, so the comparison at the end covers order as
  // well as content. Four names with three paths each give 12 entries, the bare helper adds one
  // and the viewer's own folder five, 18 in all.
  for (const std::string name : {"ZVN Combo", "ZVN Host", "zvn-combo", "zvn-host"}) {
    want.push_back(c + "/Helpers/" + name + ".app/Contents/MacOS/zvn-combo");
    want.push_back(c + "/Helpers/" + name + ".app/Contents/MacOS/zvn-host");
    // An application installed next to the viewer is searched for zvn-combo alone, while the
    // bundled helpers are searched for both program names.
    want.push_back(a + "/" + name + ".app/Contents/MacOS/zvn-combo");
  }
  want.push_back(c + "/Helpers/zvn-combo");
  // These are the same five paths that are tried outside a bundle; inside one they come last.
  for (const char* name : {"zvn-combo", "components/zvn-combo", "zvn-host", "components/zvn-host", "Quorvath"})
    want.push_back(e + "/" + name);
  EXPECT_EQ(zvnHostCandidates(e), want);
}

TEST(HostBinary, OutsideABundleOnlyTheFiveBesideTheViewer) {
  EXPECT_EQ(zvnHostCandidates("/opt/zvn"),
            (std::vector<std::string>{"/opt/zvn/zvn-combo", "/opt/zvn/components/zvn-combo", "/opt/zvn/zvn-host",
                                      "/opt/zvn/components/zvn-host", "/opt/zvn/Quorvath"}));
  EXPECT_EQ(zvnHostCandidates("/opt/macos").size(), 5u);  // only exactly "MacOS" means a bundle
}

TEST(HostBinary, SearchOrderAsAPureFunction) {
  // Each row gives the environment value, the paths that count as usable and the expected result.
  // In the fourth row zvn-host is listed first as usable, yet components/zvn-combo wins, because
  // the candidate order decides and not the order of this list.
  const struct {
    const char* env;
    std::vector<std::string> usable;
    const char* want;  // nullptr: missing
  } cases[] = {
      {"/custom/host", {"/custom/host", "/opt/zvn/zvn-host"}, "/custom/host"},
      {"  /custom/host \n", {"/custom/host"}, "/custom/host"},
      {"/custom/unusable", {"/opt/zvn/zvn-host"}, "/opt/zvn/zvn-host"},
      {"", {"/opt/zvn/zvn-host", "/opt/zvn/components/zvn-combo"}, "/opt/zvn/components/zvn-combo"},
      {"", {"/opt/zvn/Quorvath"}, "/opt/zvn/Quorvath"},
      {"", {}, nullptr},
      {"/custom/unusable", {}, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tried;
    // The usability check is passed in, so no real files are needed, and recording each path shows
    // how far the search went.
    auto found = zvnHostBinaryFrom(c.env, "/opt/zvn", [&](const std::string& path) {
      tried.push_back(path);
      return std::find(c.usable.begin(), c.usable.end(), path) != c.usable.end();
    });
    if (c.want == nullptr) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().text(), "Host component is missing; reinstall the complete ZVN desktop package");
      // Without an environment value the five candidates are tried. A value that is set but
      // unusable adds one attempt in front of them, which makes six.
      EXPECT_EQ(tried.size(), std::string(c.env).empty() ? 5u : 6u);
      continue;
    }
    ASSERT_TRUE(found) << c.env;
    EXPECT_EQ(*found, c.want);
    EXPECT_EQ(tried.back(), c.want);  // the search stops at the first usable one
  }
}

TEST(HostBinary, UsableFilesAreExecutableFilesNotFolders) {
  testsupport::TempDir temp;
  // The mode is set with chmod after writing because the mode given when a file is created is
  // reduced by the umask, while chmod applies it exactly.
  auto file = [&](const char* name, mode_t mode) {
    writeText(temp.file(name), "#!/bin/sh\n");
    ::chmod(temp.file(name).c_str(), mode);
    return temp.file(name);
  };
  EXPECT_TRUE(zvnExecutable(file("owner", 0700)));
  // One execute bit of any class is enough. With 0610 and 0601 the owner has no execute bit, so
  // the mode bits count here, not whether the current user could run the file.
  EXPECT_TRUE(zvnExecutable(file("group", 0610)));
  EXPECT_TRUE(zvnExecutable(file("other", 0601)));
  EXPECT_FALSE(zvnExecutable(file("plain", 0644)));
  // A folder with mode 0755 has execute bits too, where they mean permission to enter it, so
  // testing the bits alone would accept it.
  std::filesystem::create_directories(temp.file("folder"));
  ::chmod(temp.file("folder").c_str(), 0755);
  EXPECT_FALSE(zvnExecutable(temp.file("folder")));
  // Links are judged by their target: a link to an executable file is usable, one to a missing
  // file is not.
  std::filesystem::create_symlink(temp.file("owner"), temp.file("link"));
  EXPECT_TRUE(zvnExecutable(temp.file("link")));
  std::filesystem::create_symlink(temp.file("gone"), temp.file("dangling"));
  EXPECT_FALSE(zvnExecutable(temp.file("dangling")));
  EXPECT_FALSE(zvnExecutable(temp.file("missing")));
  EXPECT_FALSE(zvnExecutable(""));

  // The environment names a folder or a file without execute bits: passed over.
  testsupport::ScopedEnv env("ZVN_HOST_BINARY", temp.file("folder"));
  // What the search finds instead depends on the files beside the test program, so only the
  // rejected path is ruled out. value_or also lets the check pass when nothing is found.
  EXPECT_NE(zvnHostBinary().value_or(""), temp.file("folder"));
  testsupport::ScopedEnv plain("ZVN_HOST_BINARY", temp.file("plain"));
  EXPECT_NE(zvnHostBinary().value_or(""), temp.file("plain"));
  // The spaces around the path are trimmed before the check, and the result is the trimmed path.
  testsupport::ScopedEnv good("ZVN_HOST_BINARY", " " + temp.file("owner") + " ");
  EXPECT_EQ(zvnHostBinary().value_or(""), temp.file("owner"));
}

// [SECTION] Starting the host program

class HostStartTest : public HomeTest {
 protected:
  // temp_ belongs to the base class and therefore exists before these members are built from it.
  // The environment is complete before a test body makes its state or starts anything.
  HostStartTest()
      : binary_("ZVN_HOST_BINARY", ZVN_FAKE_HOST_PROGRAM),
        record_("ZVN_FAKE_HOST_RECORD", temp_.file("started.json")),
        marker_("ZVN_TEST_MARKER", "inherited") {}

  // Waits for the started program's record and returns it parsed. The result is empty when no file
  // appears within the limit, and also when the file is there but does not parse; parsing is not
  // retried, so the record has to be complete once the file is visible.
  std::optional<Json> startedWith(std::chrono::milliseconds limit = 5s) {
    if (!eventually([&] { return std::filesystem::exists(temp_.file("started.json")); }, limit)) return std::nullopt;
    auto parsed = base::parseJson(home_testing::readText(temp_.file("started.json")));
    if (!parsed) return std::nullopt;
    return *parsed;
  }

  testsupport::ScopedEnv binary_;
  testsupport::ScopedEnv record_;
  // Has no meaning to the host; finding it in the record proves that the started program received
  // our environment.
  testsupport::ScopedEnv marker_;
};

TEST_F(HostStartTest, StartsTheProgramWithAnArgumentVectorOurEnvironmentAndNullStdio) {
  zvnHomeState& state = makeState();
  state.startHost();
  auto record = startedWith();
  ASSERT_TRUE(record.has_value());
  // The first argument is the program's own path, by the usual convention, so just one real
  // argument is passed.
  EXPECT_EQ((*record)["argv"], Json::array({ZVN_FAKE_HOST_PROGRAM, "-background"}));
  const Json& env = (*record)["env"];
  ASSERT_FALSE(env.empty());
  EXPECT_EQ(env.back(), "ZVN_EMBEDDED_HOST=1");  // appended at the end
  EXPECT_NE(std::find(env.begin(), env.end(), "ZVN_TEST_MARKER=inherited"), env.end());
  EXPECT_EQ((*record)["stdioNull"], Json::array({true, true, true}));
  char cwd[4096] = {};
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The host is started in the viewer's current folder, not in the folder of its binary.
  EXPECT_EQ((*record)["cwd"], std::string(cwd));
  // A clean exit leaves the start under way until a poll succeeds.
  std::this_thread::sleep_for(300ms);
  const zvnFrameSnap fs = state.frame();
  EXPECT_TRUE(fs.starting);
  EXPECT_EQ(fs.hostErr, "");
  // Just the start itself asked for a redraw; the clean exit added none.
  EXPECT_EQ(invalidations_.load(), 1);
}

TEST_F(HostStartTest, NothingStartsWhileOnlineOrStarting) {
  zvnHomeState& state = makeState();
  // The unary plus turns each lambda into a plain function pointer. Lambdas have distinct types,
  // and the braced list needs a single one.
  for (auto set : {+[](zvnHomeFields& f) { f.online = true; }, +[](zvnHomeFields& f) { f.starting = true; }}) {
    // Resetting first keeps the cases apart: otherwise online would still be true in the second
    // round and would hide a missing check of starting.
    state.update([](zvnHomeFields& f) { f = zvnHomeFields{}; });
    state.update(set);
    state.startHost();
  }
  // Gives a program started by mistake time to write its record before its absence is checked.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(std::filesystem::exists(temp_.file("started.json")));
  EXPECT_EQ(invalidations_.load(), 0);
}

TEST_F(HostStartTest, AFailedStartIsReported) {
  writeText(temp_.file("not-executable"), "data");
  ::chmod(temp_.file("not-executable").c_str(), 0644);
  // The first case fails in the search. The second skips the usability check and hands over a file
  // without execute bits, so the search succeeds and the start itself fails.
  const struct {
    std::function<base::Result<std::string>()> find;
    std::string error;  // "" for any operating-system text
  } cases[] = {
      {[] { return zvnHostBinaryFrom("", "/nonexistent", zvnExecutable); }, kHostMissingText},
      {[this] { return base::Result<std::string>(temp_.file("not-executable")); }, ""},
  };
  for (const auto& c : cases) {
    // The search function is replaced before makeState, and every case gets a new state and a
    // zeroed counter, so the expected two redraws belong to that case alone.
    services_.findHostBinary = c.find;
    invalidations_ = 0;
    zvnHomeState& state = makeState();
    state.startHost();
    // Read without waiting: both kinds of failure have to be in the state by the time startHost
    // returns.
    const zvnFrameSnap fs = state.frame();
    EXPECT_FALSE(fs.starting);
    if (!c.error.empty()) {
      EXPECT_EQ(fs.hostErr, c.error);
    }
    EXPECT_FALSE(fs.hostErr.empty());
    EXPECT_EQ(invalidations_.load(), 2);  // the start, then its failure
  }
}

TEST_F(HostStartTest, AProgramThatFailsAtOnceNoLongerCountsAsStarting) {
  testsupport::ScopedEnv code("ZVN_FAKE_HOST_EXIT_CODE", "3");
  zvnHomeState& state = makeState();
  state.startHost();
  EXPECT_TRUE(startedWith().has_value());
  // A non-zero exit is noticed in the background, so this has to wait. It must also come before
  // the second start, because startHost does nothing while starting is set.
  EXPECT_TRUE(eventually([&] { return !state.frame().starting; }));
  EXPECT_EQ(state.frame().hostErr, "");
  // Without removing the first record, the last check would be satisfied by the old file even if
  // nothing started again.
  std::filesystem::remove(temp_.file("started.json"));
  state.startHost();  // the offline card's button works again
  EXPECT_TRUE(startedWith().has_value());
}

// [SECTION] The supervisor loop

using HostMonitorTest = HostStartTest;

TEST_F(HostMonitorTest, AHostThatAnswersTheFirstPollIsNotStarted) {
  std::atomic<int> searches{0};
  // Wraps the real search to count its calls, which shows whether a start was attempted.
  services_.findHostBinary = [&] {
    searches++;
    return zvnHostBinary();
  };
  zvnHomeState& state = makeState();
  zvnHostMonitor monitor(state);
  monitor.begin();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(searches.load(), 0);
  EXPECT_FALSE(state.frame().online);  // the first answer is not stored
  monitor.tick();
  EXPECT_TRUE(state.frame().online);
  for (const char* path : {"/api/sessions", "/api/chat", "/api/permissions", "/api/access-log", "/api/pins", "/api/e2e",
                           "/api/service", "/api/menuentry", "/api/autostart"})
    EXPECT_EQ(host_->count("GET", path), 1u) << path;  // the first tick fetches everything
}

TEST_F(HostMonitorTest, AFailingFirstPollStartsTheHostOnce) {
  std::atomic<int> searches{0};
  services_.findHostBinary = [&] {
    searches++;
    return zvnHostBinary();
  };
  // Nobody listens on this port, so each poll fails, beginning with the one made by begin.
  services_.hostAPIBase = "http://127.0.0.1:" + std::to_string(home_testing::unusedLoopbackPort());
  zvnHomeState& state = makeState();
  zvnHostMonitor monitor(state);
  monitor.begin();
  ASSERT_TRUE(startedWith().has_value());
  // Five polls have failed by the end of this loop, the one in begin and these four, yet a single
  // search is expected.
  for (int i = 0; i < 4; ++i) monitor.tick();  // failing polls never start it again
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(searches.load(), 1);
  EXPECT_FALSE(state.frame().online);
}

TEST_F(HostMonitorTest, TheThirdFailureInARowGoesOffline) {
  zvnHomeState& state = makeState();
  zvnHostMonitor monitor(state);
  monitor.tick();
  const zvnFrameSnap online = state.frame();
  ASSERT_TRUE(online.online);
  ASSERT_EQ(online.share.State, "on");
  // Set by hand after the successful tick, because a successful poll clears both. This makes it
  // visible whether a failure touches them.
  state.update([](zvnHomeFields& f) {
    f.starting = true;
    f.hostErr = "kept";
  });
  // Exactly three polls get the error, after which the fake host answers normally again. Failures
  // 1 and 2 keep the home online with its share verdict, failure 3 takes it offline, and the tick
  // after that brings it back.
  host_->script("GET", "/api/status", textReply(500, "down"), 3);
  for (int failure = 1; failure <= 2; ++failure) {
    monitor.tick();
    EXPECT_TRUE(state.frame().online) << failure;
    EXPECT_EQ(state.frame().share, online.share);
  }
  monitor.tick();
  zvnFrameSnap fs = state.frame();
  EXPECT_FALSE(fs.online);
  EXPECT_EQ(fs.share, zvnShareVerdict{});
  EXPECT_EQ(fs.host, online.host);  // failures never change the status, starting or hostErr
  EXPECT_TRUE(fs.starting);
  EXPECT_EQ(fs.hostErr, "kept");

  monitor.tick();  // answers again
  fs = state.frame();
  EXPECT_TRUE(fs.online);
  EXPECT_FALSE(fs.starting);
  EXPECT_EQ(fs.hostErr, "");
}

TEST_F(HostMonitorTest, FastListsEverySecondTickSlowListsEverySixthCountedInTicks) {
  zvnHomeState& state = makeState();
  zvnHostMonitor monitor(state);
  host_->script("GET", "/api/status", textReply(500, "not yet"), 2);  // ticks 0 and 1 fail
  // Thirteen ticks, numbered 0 to 12. Lists are fetched only on ticks whose status poll succeeds,
  // and a fetch missed on tick 0 is not made up on tick 2: pins wait until tick 6. With no
  // failures there would be 7 fast and 3 slow fetches instead of 6 and 2.
  for (int i = 0; i <= 12; ++i) monitor.tick();
  EXPECT_EQ(monitor.ticks(), 13u);
  EXPECT_EQ(host_->count("GET", "/api/status"), 13u);
  EXPECT_EQ(host_->count("GET", "/api/sessions"), 6u);  // ticks 2, 4, 6, 8, 10, 12
  EXPECT_EQ(host_->count("GET", "/api/chat"), 6u);
  EXPECT_EQ(host_->count("GET", "/api/pins"), 2u);      // ticks 6, 12
  EXPECT_EQ(host_->count("GET", "/api/autostart"), 2u);
}

TEST_F(HostMonitorTest, RedrawsOnlyWhenTheFingerprintChanges) {
  host_->setResource("/api/sessions", Json::array({Json{{"id", 1}, {"who", "ann"}, {"transport", "relay"}, {"seconds", 1}}}));
  zvnHomeState& state = makeState();
  zvnHostMonitor monitor(state);
  monitor.tick();  // the first fingerprint always differs from none
  const int afterFirst = invalidations_.load();
  EXPECT_EQ(afterFirst, 1);
  for (int i = 0; i < 10; ++i) {
    // The seconds run from 2 to 11 while all other fields stay the same, so the stored data
    // changes without changing the fingerprint.
    host_->setResource("/api/sessions", Json::array({Json{{"id", 1}, {"who", "ann"}, {"transport", "relay"}, {"seconds", 2 + i}}}));
    monitor.tick();
  }
  EXPECT_EQ(invalidations_.load(), afterFirst);  // only the session's age changed
  host_->setStatusField("viewers", 1);
  monitor.tick();
  EXPECT_EQ(invalidations_.load(), afterFirst + 1);
}

TEST_F(HostMonitorTest, FingerprintCoversWhatThePagesShowAndNothingElse) {
  zvnHomeState& state = makeState();
  const std::string base = state.homeFingerprint();
  // Each entry changes one thing in an otherwise default state, and each must give a fingerprint
  // different from the default one. The index in the failure message tells which entry was missed.
  const std::vector<std::function<void(zvnHomeFields&)>> shown = {
      [](zvnHomeFields& f) { f.host.Version = "x"; },        [](zvnHomeFields& f) { f.host.BytesUp = 1; },
      [](zvnHomeFields& f) { f.host.Warnings = {"w"}; },     [](zvnHomeFields& f) { f.menu.Installed = true; },
      [](zvnHomeFields& f) { f.share.Reason = "r"; },        [](zvnHomeFields& f) { f.e2eCustom = true; },
      [](zvnHomeFields& f) { f.sessions = {{1, "a", "b", 0}}; }, [](zvnHomeFields& f) { f.autostart.Asked = true; },
      [](zvnHomeFields& f) { f.chat.Ver = 1; },              [](zvnHomeFields& f) { f.pins = {pin("p")}; },
      [](zvnHomeFields& f) { f.host.Receipt = "r"; },        [](zvnHomeFields& f) { f.comp.Levels = {{}}; },
      [](zvnHomeFields& f) { f.online = true; },             [](zvnHomeFields& f) { f.grantsKnown = true; },
  };
  for (size_t i = 0; i < shown.size(); ++i) {
    state.update([](zvnHomeFields& f) { f = zvnHomeFields{}; });
    state.update(shown[i]);
    EXPECT_NE(state.homeFingerprint(), base) << i;
  }
  // Changes that must leave the fingerprint alone: a session's age, message contents, access log
  // entries, a pin's name and the action note. Chat counts through its version, and pins through
  // their IDs.
  const std::vector<std::function<void(zvnHomeFields&)>> notShown = {
      [](zvnHomeFields& f) { f.sessions = {{1, "a", "b", 99}}; },
      [](zvnHomeFields& f) { f.chat.Messages = {{"a", "b", 1, true}}; },
      [](zvnHomeFields& f) { f.access.resize(1); f.access[0].Kind = "k"; },
      [](zvnHomeFields& f) { f.accessKnown = true; },
      [](zvnHomeFields& f) { f.pins = {pin("p", "renamed")}; },
      [](zvnHomeFields& f) { f.actionNote = "note"; },
  };
  // The comparison starts from a state that already holds one session and one pin. Against an
  // empty state, an entry with another age or name would differ simply by being there.
  state.update([](zvnHomeFields& f) {
    f = zvnHomeFields{};
    f.sessions = {{1, "a", "b", 0}};
    f.pins = {pin("p")};
  });
  const std::string withLists = state.homeFingerprint();
  for (size_t i = 0; i < notShown.size(); ++i) {
    state.update([](zvnHomeFields& f) {
      f = zvnHomeFields{};
      f.sessions = {{1, "a", "b", 0}};
      f.pins = {pin("p")};
    });
    state.update(notShown[i]);
    EXPECT_EQ(state.homeFingerprint(), withLists) << i;
  }
  // Values are kept apart: 12 and 3 are not 1 and 23.
  state.update([](zvnHomeFields& f) {
    // Joined without a separator, 12 and 3 would read 123, and so would 1 and 23, and a real
    // change would go unnoticed.
    f = zvnHomeFields{};
    f.host.BytesUp = 12;
    f.host.DirectBytes = 3;
  });
  const std::string first = state.homeFingerprint();
  state.update([](zvnHomeFields& f) {
    f.host.BytesUp = 1;
    f.host.DirectBytes = 23;
  });
  EXPECT_NE(state.homeFingerprint(), first);
}

TEST(HostTicker, AtMostOneTickWaitsAndThePlanKeepsItsPhase) {
  base::ManualClock clock;
  zvnTicker ticker(clock, 1s);
  EXPECT_FALSE(ticker.tryTake());
  clock.advance(3500ms);  // three ticks fall due while nobody takes them
  // Ticks fell due at 1, 2 and 3 seconds. fired counts them all, including those dropped because
  // one was already waiting.
  EXPECT_EQ(ticker.fired(), 3u);
  EXPECT_TRUE(ticker.tryTake());
  EXPECT_FALSE(ticker.tryTake());  // the other two were dropped
  // The clock now stands at 3.999 seconds, one millisecond short of the fourth tick.
  clock.advance(499ms);
  EXPECT_FALSE(ticker.tryTake());
  clock.advance(1ms);  // 4 s: the next tick of the plan, not 1 s after the late one
  EXPECT_TRUE(ticker.tryTake());
  EXPECT_EQ(ticker.fired(), 4u);
}

TEST(HostTicker, AWaitEndsOnTheTickOrOnStop) {
  base::ManualClock clock;
  zvnTicker ticker(clock, 1s);
  std::stop_source source;
  // The value 0 means still waiting, 1 that the wait ended by a stop, and 2 that it took a tick.
  std::atomic<int> results{0};  // 1 + taken, once the wait has ended
  std::jthread waiter([&] { results = 1 + int(ticker.wait(source.get_token())); });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(results.load(), 0);  // the clock has not moved
  clock.advance(1s);
  ASSERT_TRUE(eventually([&] { return results.load() != 0; }));
  EXPECT_EQ(results.load(), 2);
  // The first thread is finished before results is set back to 0 and used for the second wait.
  waiter.join();

  results = 0;
  std::jthread stopped([&] { results = 1 + int(ticker.wait(source.get_token())); });
  std::this_thread::sleep_for(50ms);
  source.request_stop();
  ASSERT_TRUE(eventually([&] { return results.load() != 0; }));
  EXPECT_EQ(results.load(), 1);
  // A token that is already stopped ends the wait without a tick, even though the clock stands
  // still.
  EXPECT_FALSE(ticker.wait(source.get_token()));
}

// Real waits on a clock that runs 20 times faster: ten one-second ticks take ten seconds of
// that clock (half a second of real time), never less; a ticker on real time would take ten.
TEST(HostTicker, TicksFollowTheClockItWasGiven) {
  base::ScaledClock clock(20);
  zvnTicker ticker(clock, 1s);
  const base::SteadyTime start = clock.now();
  // An empty stop token can never ask for a stop, so each wait can end only by taking a tick.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(ticker.wait({})) << i;
  const base::Duration took = clock.now() - start;
  EXPECT_GE(took, base::Duration(10s));
  EXPECT_LT(took, base::Duration(20s));  // lateness does not add up: only the last wake-up's counts
}

// The monitor paces itself on the home's clock, at the program's interval: a change of the host
// shows once the interval that follows it has passed, and not before, with no poll in between.
TEST_F(HostMonitorTest, AChangeOfTheHostShowsWhenTheIntervalPasses) {
  base::ManualClock clock;
  services_.clock = &clock;
  // state_ belongs to the fixture and would outlive the clock, which is local to this test. Locals
  // are destroyed in reverse order, so this object, declared after the clock, resets the state
  // first, also when an assertion leaves the test early.
  struct StopFirst {  // the monitor must stop before its clock goes
    std::unique_ptr<zvnHomeState>& state;
    ~StopFirst() { state.reset(); }
  } stopFirst{state_};
  const base::Duration interval = services_.timings.monitorTick;
  ASSERT_EQ(interval, base::Duration(1s));
  zvnHomeState& state = makeState();
  state.startHostMonitor();
  ASSERT_TRUE(host_->waitForCount("GET", "/api/status", 1, 5000ms));  // the first poll, not stored
  // Steps of whole intervals until the first tick, whenever the ticker began: ticks then fall
  // on the clock's values.
  for (int step = 0; step < 10 && host_->count("GET", "/api/status") < 2; ++step) {
    clock.advance(interval);
    (void)host_->waitForCount("GET", "/api/status", 2, 1000ms);
  }
  // Waits until the first tick has stored its status and reached the autostart list. With the
  // clock standing still no further tick can follow, so the poll count read next is a stable base.
  ASSERT_TRUE(eventually([&] { return state.frame().online && host_->count("GET", "/api/autostart") == 1; }));
  const size_t polls = host_->count("GET", "/api/status");

  host_->setStatusField("name", "renamed");
  clock.advance(interval - 1ms);
  // Real time for a poll that comes too early to show itself, as the manual clock does not move
  // meanwhile.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(host_->count("GET", "/api/status"), polls);
  EXPECT_EQ(state.frame().host.Name, "fake-host");
  // Completes the interval exactly: 999 ms and 1 ms make the one second after the last tick.
  clock.advance(1ms);
  EXPECT_TRUE(eventually([&] { return state.frame().host.Name == "renamed"; }));
  EXPECT_EQ(host_->count("GET", "/api/status"), polls + 1);
}

// The whole road: the monitor finds nobody, starts the host program, which begins to answer.
TEST_F(HostMonitorTest, TheMonitorStartsTheHostAndSeesItComeOnline) {
  const uint16_t port = home_testing::unusedLoopbackPort();
  // The started program inherits these variables, and the same port goes into the address that the
  // monitor polls, so both sides meet there.
  testsupport::ScopedEnv mode("ZVN_FAKE_HOST_MODE", "serve"), servePort("ZVN_FAKE_HOST_PORT", std::to_string(port)),
      lifetime("ZVN_FAKE_HOST_LIFETIME_MS", "15000");
  services_.hostAPIBase = "http://127.0.0.1:" + std::to_string(port);
  services_.timings.monitorTick = 100ms;
  zvnHomeState& state = makeState();
  state.startHostMonitor();
  auto record = startedWith();
  ASSERT_TRUE(record.has_value());
  // The program is started inside the state, so its record is where the test learns which process
  // to end later.
  const pid_t pid = static_cast<pid_t>((*record)["pid"].get<int64_t>());
  EXPECT_TRUE(eventually([&] { return state.frame().online; }, 10s));
  const zvnFrameSnap fs = state.frame();
  EXPECT_FALSE(fs.starting);
  EXPECT_EQ(fs.host.Name, "fake-host");
  // Waited for separately, because lists are fetched by tick number: the tick that first finds the
  // host online need not be one that fetches this entry.
  EXPECT_TRUE(eventually([&] { return state.frame().service.Supported; }, 5s));
  ::kill(pid, SIGTERM);
  // Going offline takes three failed polls in a row, so at 100 ms per tick this needs a few ticks
  // after the program ends.
  EXPECT_TRUE(eventually([&] { return !state.frame().online; }, 10s));
}

}  // namespace
}  // namespace viewerapp
