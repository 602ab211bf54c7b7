// Drops and the reconnect schedule against a real fake host on loopback, on a scaled session
// clock (the links' own limits and the key derivation keep real time).
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <thread>

#include "app_fixture.h"
#include "base/net/tcp.h"

namespace viewerapp::testing_support {
namespace {

using fakehost::isEvent;

// Open file descriptors of this process.
int openDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

class ReconnectTest : public SessionTest {
 protected:
  explicit ReconnectTest(std::unique_ptr<base::Clock> clock = std::make_unique<base::ScaledClock>(10))
      : clockOwner_(std::move(clock)), clock_(*clockOwner_), scaledQuiet_(clock_) {}

  void SetUp() override {
    auto host = fakehost::FakeHost::start({});
    ASSERT_TRUE(host) << host.error().text();
    host_ = std::move(*host);
    AppServices with = services(&clock_);
    with.quiet = scaledQuiet_.writer();
    with.keepalive = keepalive_;
    app_ = makeApp("127.0.0.1", host_->port(), with);
  }

  // The clock and the host go before the base fixture's teardown: end the session first.
  void TearDown() override {
    if (app_) app_->disconnect();
    EXPECT_TRUE(base::waitForBackgroundTasks(20s)) << "session tasks did not end";
    if (host_) host_->stop();
  }

  void connectNow() {
    app_->connect();
    ASSERT_TRUE(eventually([&] { return app_->state() == kStateConnected; })) << app_->errMsg();
  }

  // Scaled time of each quiet line that starts with the prefix.
  std::vector<base::SteadyTime> times(std::string_view prefix) {
    std::vector<base::SteadyTime> out;
    for (const auto& line : scaledQuiet_.lines()) {
      if (line.text.starts_with(prefix)) out.push_back(line.at);
    }
    return out;
  }

  // The detail of the last drop, from its quiet line "session end: <detail> manual=<flag>".
  std::string dropDetail() {
    std::string detail;
    for (const auto& line : scaledQuiet_.lines()) {
      if (line.text.starts_with("session end: ")) detail = line.text.substr(13, line.text.rfind(" manual=") - 13);
    }
    return detail;
  }

  // The quiet lines "reconnect: waiting <wait> before attempt <n>" so far, as "<wait> <n>".
  std::vector<std::string> announcedWaits() {
    std::vector<std::string> out;
    constexpr std::string_view kPrefix = "reconnect: waiting ";
    for (const auto& line : scaledQuiet_.lines()) {
      if (!line.text.starts_with(kPrefix)) continue;
      std::string rest = line.text.substr(kPrefix.size());
      const size_t before = rest.find(" before attempt ");
      if (before != std::string::npos) rest = rest.substr(0, before) + " " + rest.substr(before + 16);
      out.push_back(rest);
    }
    return out;
  }

  std::unique_ptr<base::Clock> clockOwner_;
  base::Clock& clock_;
  QuietRecorder scaledQuiet_;
  keepaliveTimes keepalive_{};  // the links' own, in real time
  std::unique_ptr<fakehost::FakeHost> host_;
  std::shared_ptr<App> app_;
};

TEST_F(ReconnectTest, KilledHostGivesTheScheduleThenGivesUp) {
  connectNow();
  host_->kill();
  ASSERT_TRUE(eventually([&] { return scaledQuiet_.count("session end: ") == 1; }));
  // State 0 with the link's error text, the same text in the session log.
  const std::string detail = dropDetail();
  EXPECT_FALSE(detail.empty());
  EXPECT_NE(detail, "disconnected") << "the error's own text";
  EXPECT_TRUE(eventually([&] { return logHas(*app_, "session ended: " + detail); }))
      << ::testing::PrintToString(app_->logSnapshot());
  EXPECT_EQ(quiet_.count("session end"), 0u);

  const std::string gaveUp = "auto-reconnect gave up — connect manually when the machine is back";
  ASSERT_TRUE(eventually([&] { return logHas(*app_, gaveUp); }, 60s));
  const auto attempts = times("auto-reconnect: attempt");
  const auto failures = times("connect: failed: ");
  const auto drop = times("session end: ");
  ASSERT_EQ(attempts.size(), kReconnectSchedule.size());
  ASSERT_EQ(failures.size(), kReconnectSchedule.size());
  std::vector<double> waited;
  for (size_t i = 0; i < attempts.size(); ++i) {
    const base::SteadyTime from = i == 0 ? drop.at(0) : failures[i - 1];
    waited.push_back(std::chrono::duration<double>(attempts[i] - from).count());
  }
  for (size_t i = 0; i < waited.size(); ++i) {
    const double planned = std::chrono::duration<double>(kReconnectSchedule[i]).count();
    EXPECT_GE(waited[i], planned - 0.05) << "attempt " << i + 1 << ": " << ::testing::PrintToString(waited);
    EXPECT_LT(waited[i], planned + 0.9) << "attempt " << i + 1 << ": " << ::testing::PrintToString(waited);
  }
  const std::vector<int> plan{2, 3, 4, 5, 5, 8, 8, 10, 10, 12, 15, 15, 20, 20, 20};
  for (size_t i = 0; i < plan.size(); ++i) EXPECT_EQ(kReconnectSchedule[i], std::chrono::seconds(plan[i]));

  // Each attempt left state 5 with its text; the last one stays.
  EXPECT_EQ(app_->state(), kStateError);
  EXPECT_EQ(app_->errMsg(), base::format("127.0.0.1:%d answered, but nothing is listening on port %d — is ZVN "
                                         "running on that machine?",
                                         host_->port(), host_->port()));
  EXPECT_EQ(scaledQuiet_.count("auto-reconnect: gave up"), 1u);
  EXPECT_TRUE(eventually([&] { return !app_->reconnecting(); }));
}

TEST_F(ReconnectTest, RestartedHostIsReachedAgainMidSchedule) {
  connectNow();
  host_->kill();
  ASSERT_TRUE(eventually([&] { return scaledQuiet_.count("auto-reconnect: attempt") >= 2; }));
  ASSERT_TRUE(host_->restart());
  ASSERT_TRUE(eventually([&] { return app_->state() == kStateConnected; }));
  EXPECT_TRUE(eventually([&] { return logHas(*app_, "reconnected"); }));
  EXPECT_EQ(scaledQuiet_.count("auto-reconnect: reconnected"), 1u);
  EXPECT_EQ(host_->log().count(isEvent("handshake")), 2u);
  EXPECT_TRUE(eventually([&] { return !app_->reconnecting(); }));
}

// While a redial runs, the person reads why it runs: the state is "connecting" with the words of
// the drop, not an empty detail that shows only "connecting…".
TEST_F(ReconnectTest, ARedialShowsWhyTheSessionIsConnectingAgain) {
  connectNow();
  const uint16_t port = uint16_t(host_->port());
  host_->kill();
  // Something takes the host's port again but never answers the session's request: the first
  // redial stays in its dial long enough to be seen.
  auto silent = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, port));
  ASSERT_TRUE(silent) << silent.error().text();
  ASSERT_TRUE(eventually([&] { return scaledQuiet_.count("auto-reconnect: attempt") >= 1; }));
  ASSERT_TRUE(eventually([&] { return app_->state() == kStateConnecting; })) << app_->errMsg();
  EXPECT_FALSE(app_->errMsg().empty());
  EXPECT_EQ(app_->errMsg(), dropDetail());
  app_->disconnect();
}

// Links that probe after a second of silence and give up after four (in real time: a loaded
// machine can hold a pong back for a second or two, and a spurious drop would stall the redial).
class StalledHostTest : public ReconnectTest {
 protected:
  StalledHostTest() { keepalive_ = {std::chrono::seconds(1), std::chrono::seconds(4)}; }
};

TEST_F(StalledHostTest, AQuietHostStaysButAStalledOneIsDroppedAndRedialled) {
  connectNow();
  // Quiet but alive: the host says nothing yet answers every probe, so the session stays.
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(app_->state(), kStateConnected);
  EXPECT_GE(host_->log().count(isEvent("ping")), 2u);
  // The stall must reach the first session, not a redial already under way.
  ASSERT_EQ(scaledQuiet_.count("session end: "), 0u);
  ASSERT_EQ(host_->log().count(isEvent("handshake")), 1u);

  const auto stalledAt = std::chrono::steady_clock::now();
  ASSERT_EQ(host_->stallAll(), 1u);
  ASSERT_TRUE(eventually([&] { return scaledQuiet_.count("session end: ") == 1; }));
  const auto noticed = std::chrono::steady_clock::now() - stalledAt;
  // Told as a drop, with what happened in its words; the usual reconnect follows.
  const std::string silent = "link: nothing heard from the host for 4s";
  EXPECT_TRUE(logHas(*app_, "session ended: " + silent));
  EXPECT_EQ(scaledQuiet_.count("session end: " + silent + " manual=false"), 1u) << "shown as the link said it";
  // The host may read the unanswered probe after the viewer already gave up, on a loaded machine.
  EXPECT_TRUE(eventually([&] {
    return host_->log().count([](const fakehost::LogEntry& e) { return e.event == "ping" && e.detail == "unanswered"; }) >= 1;
  })) << "the stalled host was probed";
  EXPECT_GE(noticed, 2s) << "the drop waits for the silence, not less";
  ASSERT_TRUE(eventually([&] { return logHas(*app_, "reconnected"); }));
  EXPECT_TRUE(eventually([&] { return app_->state() == kStateConnected; }));
  EXPECT_EQ(host_->log().count(isEvent("handshake")), 2u);
}

// Session time stands still here until the test moves it, so a connect by hand (a key derivation
// on each side, slow on a loaded machine) always lands inside the first 2 s wait.
class StoppedClockReconnectTest : public ReconnectTest {
 protected:
  StoppedClockReconnectTest() : ReconnectTest(std::make_unique<base::ManualClock>()) {}
  base::ManualClock& manual() { return static_cast<base::ManualClock&>(clock_); }
};

// A host that ends the session with "bye" every 15 s and takes the viewer back at once: every
// drop runs the schedule from its first wait, so each is redialled 2 s after it (not sooner),
// also after more drops than the schedule has attempts, and the loop never gives up while the
// host answers.
TEST_F(StoppedClockReconnectTest, EveryDropIsRedialledAfterTheScheduleFirstWait) {
  connectNow();
  constexpr size_t kByes = kReconnectSchedule.size() + 1;  // the 16th bye is still redialled
  const auto attempts = [&] { return scaledQuiet_.count("auto-reconnect: attempt"); };
  for (size_t bye = 1; bye <= kByes; ++bye) {
    SCOPED_TRACE(bye);
    manual().advance(std::chrono::seconds(15));  // the host kept the session this long
    const size_t handshakes = host_->log().count(isEvent("handshake"));
    ASSERT_EQ(host_->sayByeAll("see you"), 1u);
    ASSERT_TRUE(eventually([&] { return announcedWaits().size() == bye; }));
    EXPECT_EQ(announcedWaits().back(), "2s 1");
    manual().advance(std::chrono::milliseconds(1900));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // room for a wrong early redial
    EXPECT_EQ(attempts(), bye - 1) << "redialled before the first wait was over";
    manual().advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(eventually([&] {
      return host_->log().count(isEvent("handshake")) == handshakes + 1 && app_->state() == kStateConnected &&
             !app_->reconnecting();
    })) << app_->errMsg();
  }
  EXPECT_EQ(announcedWaits(), std::vector<std::string>(kByes, "2s 1"));
  EXPECT_EQ(scaledQuiet_.count("auto-reconnect: reconnected"), kByes);
  EXPECT_EQ(scaledQuiet_.count("auto-reconnect: gave up"), 0u);
  EXPECT_FALSE(logHas(*app_, "auto-reconnect gave up — connect manually when the machine is back"));
}

TEST_F(StoppedClockReconnectTest, ManualConnectDuringTheWaitsStopsTheLoopSilently) {
  connectNow();
  host_->closeAllSilently();  // the host program lives on; only the session is cut
  ASSERT_TRUE(eventually([&] { return app_->reconnecting(); }));
  app_->connect();  // by hand, before the first 2 s wait is over
  ASSERT_TRUE(eventually([&] { return app_->state() == kStateConnected; }));
  EXPECT_TRUE(eventually([&] { return !app_->reconnecting(); }));
  manual().advance(std::chrono::milliseconds(2500));  // past the first wait
  EXPECT_EQ(scaledQuiet_.count("auto-reconnect"), 0u) << "no attempt, no line";
  EXPECT_FALSE(logHas(*app_, "auto-reconnecting…"));
  EXPECT_EQ(host_->log().count(isEvent("handshake")), 2u);
}

// A host that says goodbye before it restarts: the viewer closes the link, takes the end for a
// drop (state 0, the host's words in its text) and redials on the schedule until the host is back.
TEST_F(StoppedClockReconnectTest, AHostsByeIsADropAndTheSessionRedialsUntilTheHostIsBack) {
  connectNow();
  ASSERT_EQ(host_->sayByeAll("restarting for an update"), 1u);
  ASSERT_TRUE(eventually([&] { return scaledQuiet_.count("session end: ") == 1; }));
  host_->stop();  // gone while it restarts
  EXPECT_EQ(scaledQuiet_.count("session bye: received from the host"), 1u);
  EXPECT_EQ(dropDetail(), "link: the host said goodbye: restarting for an update");
  EXPECT_FALSE(app_->snapshot().manualDisconnect);
  EXPECT_TRUE(eventually([&] { return logHas(*app_, "session ended: link: the host said goodbye: restarting for an update"); }));

  // The first redial finds nobody; the host is back for the second.
  ASSERT_TRUE(eventually([&] { return announcedWaits().size() == 1; }));
  manual().advance(std::chrono::milliseconds(2100));
  ASSERT_TRUE(eventually([&] { return scaledQuiet_.count("connect: failed: ") == 1 && announcedWaits().size() == 2; }));
  ASSERT_TRUE(host_->restart());
  manual().advance(std::chrono::milliseconds(3100));
  ASSERT_TRUE(eventually([&] { return app_->state() == kStateConnected; })) << app_->errMsg();
  EXPECT_TRUE(eventually([&] { return logHas(*app_, "reconnected"); }));
  EXPECT_EQ(announcedWaits(), (std::vector<std::string>{"2s 1", "3s 2"}));
  EXPECT_EQ(host_->log().count(isEvent("handshake")), 2u);
  EXPECT_TRUE(eventually([&] { return !app_->reconnecting(); }));
}

// A host that takes the session back and breaks it again at once is redialled 2 s after each
// break: the schedule starts over at every drop.
TEST_F(ReconnectTest, AHostThatBreaksRightAfterAcceptingIsRedialledAfterTheFirstWaitEachTime) {
  connectNow();
  for (int drop = 0; drop < 4; ++drop) {
    SCOPED_TRACE(drop);
    const size_t handshakes = host_->log().count(isEvent("handshake"));
    ASSERT_EQ(host_->closeAllSilently(), 1u);
    ASSERT_TRUE(eventually(
        [&] {
          return host_->log().count(isEvent("handshake")) > handshakes && app_->state() == kStateConnected &&
                 !app_->reconnecting();
        },
        60s));
  }
  EXPECT_EQ(announcedWaits(), (std::vector<std::string>{"2s 1", "2s 1", "2s 1", "2s 1"}));
  const auto ends = times("session end: ");
  const auto attempts = times("auto-reconnect: attempt");
  ASSERT_EQ(ends.size(), 4u);
  ASSERT_EQ(attempts.size(), 4u);
  const double planned = std::chrono::duration<double>(kReconnectSchedule[0]).count();
  for (size_t i = 0; i < 4; ++i) {
    const double waited = std::chrono::duration<double>(attempts[i] - ends[i]).count();
    EXPECT_GE(waited, planned - 0.05) << "attempt after drop " << i + 1;
    EXPECT_LT(waited, planned + 0.9) << "attempt after drop " << i + 1;
  }
}

TEST_F(ReconnectTest, NoDescriptorLeaksOverTwentyConnectDropCycles) {
  auto cycle = [&] {
    connectNow();
    const size_t before = host_->log().count(isEvent("closed"));
    ASSERT_EQ(host_->closeAllSilently(), 1u);
    ASSERT_TRUE(eventually([&] { return app_->reconnecting(); }));
    app_->disconnect();
    ASSERT_TRUE(eventually([&] {
      return !app_->reconnecting() && host_->liveSessions().empty() &&
             host_->log().count(isEvent("closed")) > before;
    }));
  };
  cycle();  // the first cycle opens what stays open for the process (random source, ...)
  ASSERT_TRUE(base::waitForBackgroundTasks(20s));
  const int first = openDescriptors();
  ASSERT_GT(first, 0);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    cycle();
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(base::waitForBackgroundTasks(20s));
  // The host's side of the last cycle may still be closing its socket; a leak never comes back.
  EXPECT_TRUE(eventually([&] { return openDescriptors() == first; }))
      << openDescriptors() << " descriptors open, " << first << " after the first cycle";
}

}  // namespace
}  // namespace viewerapp::testing_support
