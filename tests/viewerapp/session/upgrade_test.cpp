// The relay-to-direct upgrade loop on a stepped session clock, with a scripted dialling seam in
// place of the network, and the hand-off of a live session from one in-memory link to another.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stop_token>
#include <thread>

#include "app_fixture.h"
#include "step_clock.h"
#include "base/format.h"
#include "uitext/uitext.h"
#include "viewerapp/session/p2p_dial.h"
#include "wire/codec.h"

namespace viewerapp::testing_support {
namespace {

using namespace std::chrono_literals;

// The target of the sessions made here. The tests pass it again as the host of a hand-off or of a
// per-target question, and switch to "9876543210" where a change of target is meant.
constexpr const char* kID = "1234567890";

// The dialling seam scripted: every call recorded with the session clock's time; the punched
// paths give the links queued for them, the NAT questions fixed answers.
class ScriptedDialing final : public RelayDialing {
 public:
  explicit ScriptedDialing(base::Clock& clock) : clock_(clock) {}

  // The name is recorded before the link is taken, so runPasses can wait on the count alone. The
  // limit is checked on every call, so first-phase tries and later re-probes must both pass
  // kUpgradeDirectRace.
  directAttempt tryDirect(App&, const std::string&, base::Duration limit) override {
    note("direct");
    EXPECT_EQ(limit, base::Duration(kUpgradeDirectRace));
    return {take("direct"), ""};
  }
  // Reports a status through the callback before answering, as a dial under way would. The stop
  // token is ignored: the answer is immediate, so there is nothing to cut short.
  std::shared_ptr<client> stickyDial(App&, const std::string&, const std::function<void(const std::string&)>& status,
                                     std::stop_token) override {
    note("sticky");
    status("hole-punching (last known path)…");
    return take("sticky");
  }
  // Sessions get their relay link from installPipe, so a dial that reaches this point fails
  // instead of producing a link.
  base::Result<std::shared_ptr<client>> dialRelay(App&, const std::string&, const std::string&, bool) override {
    return base::fail("not in these tests");
  }
  // Runs the loop as a background task. The captured shared pointers keep the session and its
  // relay link alive until the loop returns, which is why a test disconnects and then waits for
  // the background tasks before it looks at the end state.
  void startUpgrade(const std::shared_ptr<App>& app, const std::string& host,
                    const std::shared_ptr<client>& relayLink) override {
    note("startUpgrade");
    EXPECT_TRUE(base::go("upgrade", [app, host, relayLink] { app->upgradeToDirect(host, relayLink); }));
  }
  // This dial and the three other punched or reverse ones differ only in the name they record and
  // the queue they draw from; noteAndTake does the work.
  std::shared_ptr<client> tryPunch(App&, const std::string&, std::stop_token stop) override {
    return noteAndTake("punch", stop);
  }
  std::shared_ptr<client> tryReverseDial(App&, const std::string&, std::stop_token stop) override {
    return noteAndTake("reverse", stop);
  }
  std::shared_ptr<client> tryPunchIPv6(App&, const std::string&, std::stop_token stop) override {
    return noteAndTake("ipv6", stop);
  }
  std::shared_ptr<client> tryPunchBirthday(App&, const std::string&, std::stop_token stop) override {
    return noteAndTake("birthday", stop);
  }
  bool ownGlobalIPv6() override { return ipv6.load(); }
  std::string detectMyNAT(std::stop_token) override {
    // note takes mutex_ itself and releases it before the lock below. Calling it with the lock
    // held would deadlock, as std::mutex is not recursive.
    note("detectMyNAT");
    std::lock_guard lock(mutex_);
    return myNAT;
  }
  // An empty answer means the host's kind is not known yet, and the session asks again on a later
  // pass; any other answer is kept for the target.
  std::string hostNATKind(const std::string&) override {
    note("hostNATKind");
    std::lock_guard lock(mutex_);
    return hostNAT;
  }

  // Queues a link for one path name: "direct", "sticky", "punch", "reverse", "ipv6" or "birthday".
  // Links go out in the order given, each once; a path with none left answers null, which stands
  // for a failed try.
  void give(std::string path, std::shared_ptr<client> link) {
    std::lock_guard lock(mutex_);
    links_[std::move(path)].push_back(std::move(link));
  }
  // To be set before the first pass: the session keeps its own kind once detected, so a later
  // change to `mine` would not reach it.
  void setNAT(std::string mine, std::string host) {
    std::lock_guard lock(mutex_);
    myNAT = std::move(mine);
    hostNAT = std::move(host);
  }
  struct Call {
    std::string name;
    base::SteadyTime at;
  };
  // Returns a copy, so that callers can walk the list without the lock while the loop's task goes
  // on adding to it.
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The times (seconds after `start`) of the calls of one name.
  std::vector<int64_t> secondsOf(std::string_view name, base::SteadyTime start) const {
    std::vector<int64_t> out;
    for (const auto& call : calls()) {
      // Whole seconds, cut toward zero: a call 2 s after `start` gives 2. A call made before
      // `start` gives a negative number or 0, so tests that reuse the dialling object look at the
      // last entries only.
      if (call.name == name) out.push_back(std::chrono::duration_cast<std::chrono::seconds>(call.at - start).count());
    }
    return out;
  }
  // The start does not matter here, since only the number of entries is used. It covers the whole
  // life of this dialling object, not one session.
  size_t count(std::string_view name) const { return secondsOf(name, {}).size(); }
  // The names of the calls from the `from`th on.
  std::vector<std::string> namesFrom(size_t from) const {
    std::vector<std::string> out;
    const auto all = calls();
    // A `from` at or past the end gives an empty list. Taking the size of calls() at some moment
    // and passing it here later yields just the calls made in between.
    for (size_t i = from; i < all.size(); ++i) out.push_back(all[i].name);
    return out;
  }

  // The stop the punched dial running now (or the last one) was given.
  std::stop_token lastStop() const {
    // The copy shares its stop state with the token the dial got, so a stop requested after this
    // call still shows in the returned token.
    std::lock_guard lock(mutex_);
    return lastStop_;
  }

  std::atomic<bool> ipv6{false};
  // Called inside each punch or reverse dial with its name, on the loop's task; set before the
  // session starts.
  std::function<void(const std::string&)> during;

 private:
  // The time is read under the lock, so the recorded times stand in the same order as the entries.
  void note(std::string name) {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(name), clock_.now()});
  }
  std::shared_ptr<client> take(const std::string& path) {
    std::lock_guard lock(mutex_);
    // A path nobody queued a link for gets an empty queue here and then answers null like one that
    // ran out.
    auto& queue = links_[path];
    if (queue.empty()) return nullptr;
    auto link = queue.front();
    queue.erase(queue.begin());
    return link;
  }
  std::shared_ptr<client> noteAndTake(std::string name, std::stop_token stop) {
    {
      // The token is stored before the call is recorded, so a test that has seen the call counted
      // finds the token of that dial or of a later one, not an earlier one.
      std::lock_guard lock(mutex_);
      lastStop_ = std::move(stop);
    }
    note(name);
    // Called without mutex_ held, because the hooks call lastStop, which locks it. The link is
    // taken only afterwards, so whatever the hook does to the session happens while the dial is
    // still under way.
    if (during) during(name);
    return take(name);
  }

  base::Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;                                            // guarded by mutex_
  std::map<std::string, std::vector<std::shared_ptr<client>>> links_;  // guarded by mutex_
  std::string myNAT = "cone", hostNAT = "cone";                        // guarded by mutex_
  std::stop_token lastStop_;                                           // guarded by mutex_
};

// Ties a session to the stepped clock and the scripted dialling. A test puts a session on an
// in-memory relay link with onRelay, moves the clock with runPasses and then reads the recorded
// calls. Since the loop runs on another task, anything later in a pass than its direct attempt has
// to be awaited.
class UpgradeTest : public SessionTest {
 protected:
  ~UpgradeTest() override {
    // Must happen in this body: the loops use clock_ and dialing_, which are destroyed right after
    // it. Disconnecting first lets the loops end, so that the wait can succeed.
    for (auto& app : apps_) app->disconnect();
    EXPECT_TRUE(base::waitForBackgroundTasks(20s));
  }

  // A session on the relay: `relayLink` installed as connect would after the join, the host's
  // consent given (unless told otherwise). The loop starts with it.
  std::shared_ptr<App> onRelay(KeyedPipe& relayLink, bool accepted = true) {
    AppServices with = services(&clock_);
    with.relay = dialing_;
    auto app = makeApp(kID, 0, std::move(with));
    // Recorded before the link goes in, because installing it starts the loop, which should find
    // the session marked as on the relay.
    app->recordPath(true, false, false, "");
    clock_.forget();  // the loops of earlier sessions of the test have ended
    // Read before the loop starts, so that its first wait of 2 s shows up as second 2 in the lists
    // of times.
    start_ = clock_.now();
    installPipe(*app, relayLink);
    // Without this message the session keeps its link but does not become connected, which is the
    // state the tests with `accepted` false need.
    if (accepted) {
      relayLink.hostSend(kChannelControl, R"({"kind":"consent","state":"accepted"})");
      EXPECT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
    }
    return app;
  }

  // Steps through `passes` waits; after each, waits until the pass has made its direct attempt.
  void runPasses(int passes) {
    for (int i = 0; i < passes; ++i) {
      // Read before the step: the loop may make its attempt as soon as the clock moves, and a
      // count read afterwards could already include it, leaving the wait below without an end.
      const size_t before = dialing_->count("direct");
      ASSERT_TRUE(clock_.stepToNextWait()) << "pass " << i;
      ASSERT_TRUE(eventually([&] { return dialing_->count("direct") > before; }))
          << "pass " << i << ": " << ::testing::PrintToString(dialing_->namesFrom(0));
    }
  }

  // Declared before dialing_, whose initializer takes a reference to it; members are destroyed in
  // reverse order, so the clock also outlives the fixture's own hold on the dialling.
  StepClock clock_;
  std::shared_ptr<ScriptedDialing> dialing_ = std::make_shared<ScriptedDialing>(clock_);
  base::SteadyTime start_{};
};

// [SECTION] The schedule

TEST_F(UpgradeTest, FirstPhaseWaitsGrowThenOnePassEveryFiveMinutes) {
  KeyedPipe relayLink;
  std::shared_ptr<App> app;
  // What the session shows while each forward punch runs.
  std::mutex shownMutex;
  std::vector<std::string> shownDuringPunch;
  std::atomic<int> stoppedPunches{0};
  // Set while `app` is still null. That works because `app` is captured by reference and no punch
  // runs until runPasses moves the clock.
  dialing_->during = [&](const std::string& name) {
    if (name != "punch") return;
    if (dialing_->lastStop().stop_requested()) stoppedPunches.fetch_add(1);
    // The snapshot is taken before shownMutex is locked, so the session's own locking never nests
    // inside the test's.
    std::string status = app->snapshot().upgradeStatus;
    std::lock_guard lock(shownMutex);
    shownDuringPunch.push_back(std::move(status));
  };
  app = onRelay(relayLink);
  runPasses(11);
  // The waits are 2, 5, 8, 11 and 14 s, then 15 s each: 2, 2+5=7, 7+8=15, 15+11=26, 26+14=40,
  // 40+15=55 and so on up to 130.
  const std::vector<int64_t> firstPhase{2, 7, 15, 26, 40, 55, 70, 85, 100, 115, 130};
  EXPECT_EQ(dialing_->secondsOf("direct", start_), firstPhase);
  EXPECT_EQ(dialing_->count("sticky"), 1u) << "the remembered path once per loop";
  // The first phase ended 120 s after the first try (at 2 s); the pass at 130 s was its last.
  ASSERT_TRUE(eventually([&] { return quiet_.count("upgrade: no direct path within 2m0s — staying on relay") == 1; }));

  // Taken only after the closing line of the first phase was seen, so the calls of the pass at 130
  // s lie before this index and do not count as re-probe calls.
  const size_t secondPhaseFrom = dialing_->calls().size();
  runPasses(2);
  auto times = dialing_->secondsOf("direct", start_);
  ASSERT_GE(times.size(), 2u);
  // One pass every 300 s from the last of the first phase: 130+300=430 and 430+300=730. Only the
  // last two entries are compared, as the list still holds the eleven earlier passes.
  EXPECT_EQ(std::vector<int64_t>(times.end() - 2, times.end()), (std::vector<int64_t>{430, 730}));
  // A re-probe: the direct race, then the forward punch and the reverse dial; no remembered
  // path, no shared-address check, no birthday punch.
  ASSERT_TRUE(eventually([&] { return dialing_->count("reverse") == firstPhase.size() + 2; }));
  for (const auto& name : dialing_->namesFrom(secondPhaseFrom)) {
    EXPECT_NE(name, "sticky");
    EXPECT_NE(name, "birthday");
  }
  EXPECT_EQ(app->state(), kStateConnected);
  {
    std::lock_guard lock(shownMutex);
    // One entry for each pass: eleven with the first phase's text, then two with the re-probe
    // text.
    std::vector<std::string> expected(firstPhase.size(), "hole-punching…");
    expected.insert(expected.end(), 2, "re-probing for a direct path…");
    EXPECT_EQ(shownDuringPunch, expected);
  }
  EXPECT_EQ(stoppedPunches.load(), 0) << "a dial of a live session is never told to stop";
  // The hook refers to locals of this test, while the fixture's destructor, which ends the loop,
  // runs after they are gone.
  dialing_->during = nullptr;
}

TEST_F(UpgradeTest, NoPassWhileATransferHoldsTheLinkAndThePhaseRunsOnPastItsFirstTry) {
  KeyedPipe relayLink;
  auto app = onRelay(relayLink);
  files(*app).holdsLink = true;
  // Nine waits (2, 5, 8, 11, 14, 15, 15, 15, 15 s) pass without a try.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(clock_.stepToNextWait());
  // 2+5+8+11+14 is 40, and four waits of 15 s make it 100: skipped passes lengthen the waits just
  // as failed ones do.
  ASSERT_EQ(clock_.now() - start_, 100s);
  // The pass at 100 s has been skipped once the loop waits again.
  ASSERT_TRUE(eventually([&] { return clock_.waiting(); }));
  EXPECT_EQ(dialing_->count("direct"), 0u);
  // Released only once the loop waits again; earlier, the pass at 100 s could still find the link
  // free and try, which would shift all the times below.
  files(*app).holdsLink = false;
  runPasses(9);  // 115 … 235: the first try at 115 s keeps the first phase going until 235 s
  // The phase's limit counts from the first real try, and reaching it exactly is enough to end the
  // phase: 115+120=235, so the ninth pass is the last.
  EXPECT_EQ(dialing_->secondsOf("direct", start_),
            (std::vector<int64_t>{115, 130, 145, 160, 175, 190, 205, 220, 235}));
  EXPECT_TRUE(eventually([&] { return quiet_.count("upgrade: no direct path within 2m0s") == 1; }));
}

TEST_F(UpgradeTest, WithoutConsentTheFirstPhaseEndsAfterFiveMinutes) {
  KeyedPipe relayLink;
  auto app = onRelay(relayLink, /*accepted=*/false);
  // The waits reach 40 s after five steps and then grow by 15 s: 40+17*15=295 is still short of
  // 300, 40+18*15=310 is not. That is 23 steps, so 30 is only a bound for a loop that does not
  // end.
  for (int i = 0; i < 30 && quiet_.count("upgrade: no direct path") == 0; ++i) {
    ASSERT_TRUE(clock_.stepToNextWait());
    // The line is written before the loop waits again: a step before that would pass the end.
    ASSERT_TRUE(eventually([&] { return clock_.waiting(); }));
  }
  ASSERT_TRUE(eventually([&] { return quiet_.count("upgrade: no direct path within 2m0s") == 1; }));
  EXPECT_EQ(clock_.now() - start_, 310s) << "the first wait at or past 300 s";
  EXPECT_EQ(dialing_->count("direct"), 0u) << "no pass while the state is not connected";
}

// [SECTION] What a pass tries

TEST_F(UpgradeTest, SharedPublicAddressNeverPunches) {
  KeyedPipe relayLink;
  auto app = onRelay(relayLink);
  // Noted before the clock first moves, so that even the first pass knows of it; a later note
  // would let that pass punch.
  app->noteSamePublic(kID, true);
  runPasses(2);
  ASSERT_TRUE(eventually([&] { return app->snapshot().upgradeStatus == "relay · same network, no direct path"; }));
  // The status already begins with "relay ·", and the label must not put the same word in front of
  // it again.
  EXPECT_EQ(app->transportLabel(), "relay · same network, no direct path") << "the word relay once";
  EXPECT_EQ(app->transportColorRole(), Role::Warning);
  EXPECT_EQ(dialing_->count("punch") + dialing_->count("reverse") + dialing_->count("birthday"), 0u);
}

TEST_F(UpgradeTest, BothEndsSymmetricTryOnlyTheBirthdayPunchAtMostEveryTwelveSeconds) {
  // Both kinds have to be in place before the first pass asks for them, since this machine's
  // answer is then kept.
  dialing_->setNAT("symmetric", "symmetric");
  KeyedPipe relayLink;
  auto app = onRelay(relayLink);
  runPasses(6);  // 2, 7, 15, 26, 40, 55
  ASSERT_TRUE(eventually([&] { return dialing_->count("birthday") == 4; }));
  // Counted from the last birthday punch: at 7 s only 5 s have gone by, so it is skipped; 15 s is
  // 13 later and tries; 26 s is 11 later and is skipped; 40 s and 55 s are 25 and 15 later and
  // try.
  EXPECT_EQ(dialing_->secondsOf("birthday", start_), (std::vector<int64_t>{2, 15, 40, 55}));
  EXPECT_EQ(dialing_->count("punch") + dialing_->count("reverse"), 0u);
  EXPECT_EQ(app->snapshot().upgradeStatus, "relay · both ends symmetric NAT");
  EXPECT_EQ(app->transportLabel(), "relay · both ends symmetric NAT");
  // The own kind is detected once per session object; the host's was known from the first ask.
  EXPECT_EQ(dialing_->count("detectMyNAT"), 1u);
  EXPECT_EQ(dialing_->count("hostNATKind"), 1u);
}

TEST_F(UpgradeTest, NatKindsAreAskedAgainOnlyWhileTheHostsIsUnknown) {
  dialing_->setNAT("unknown", "");
  KeyedPipe relayLink;
  auto app = onRelay(relayLink);
  runPasses(3);
  // The reverse dial comes late in the pass, so its third call shows that the third pass has
  // already asked for the NAT kinds. It also shows that unknown kinds do not hold back the
  // ordinary dials.
  ASSERT_TRUE(eventually([&] { return dialing_->count("reverse") == 3; }));
  EXPECT_EQ(dialing_->count("detectMyNAT"), 1u) << "\"unknown\" is kept too";
  EXPECT_EQ(dialing_->count("hostNATKind"), 3u) << "an empty answer is asked again";
  // The pair holds the host's kind first and this machine's second. This call asks the host once
  // more, so the host's count has to be checked before it.
  EXPECT_EQ(app->natTypes(kID, {}), (std::pair<std::string, std::string>{"", "unknown"}));
  EXPECT_EQ(dialing_->count("detectMyNAT"), 1u);
}

// This machine's kind is detected once per session object, but a detection that its stop cut
// short (the session ended meanwhile) says nothing about the machine: the next asks again.
TEST_F(UpgradeTest, ADetectionCutShortIsNotKept) {
  // No link is installed, so no loop runs and the calls counted are exactly those natTypes causes.
  AppServices with = services(&clock_);
  with.relay = dialing_;
  auto app = makeApp(kID, 0, std::move(with));
  std::stop_source over;
  // The scripted detection answers "cone" regardless of the token, so only natTypes' own look at
  // the stop can keep that answer from being stored.
  over.request_stop();
  (void)app->natTypes(kID, over.get_token());
  (void)app->natTypes(kID, {});
  EXPECT_EQ(dialing_->count("detectMyNAT"), 2u) << "asked again: the first was cut short";
  EXPECT_EQ(app->natTypes(kID, {}), (std::pair<std::string, std::string>{"cone", "cone"}));
  EXPECT_EQ(dialing_->count("detectMyNAT"), 2u) << "a whole detection is kept";
}

TEST_F(UpgradeTest, LoopEndsQuietlyOnTheSessionsEnds) {
  {
    SCOPED_TRACE("the user disconnects");
    KeyedPipe relayLink;
    auto app = onRelay(relayLink);
    runPasses(1);
    // The three blocks share one dialling object, so their counts add up: 1 direct attempt after
    // this block, 2 after the next, 6 after the last.
    app->disconnect();
    EXPECT_TRUE(base::waitForBackgroundTasks(10s)) << "the loop ended";
    EXPECT_EQ(dialing_->count("direct"), 1u);
  }
  {
    SCOPED_TRACE("another target: the end leaves the session on the relay, P2P unavailable");
    KeyedPipe relayLink;
    auto app = onRelay(relayLink);
    runPasses(1);
    app->applyTargetText("9876543210", TargetPrefs::Keep);
    // The clock is not stepped between the change of target and this look: the loop has to notice
    // the change without waiting for its next pass to come due.
    EXPECT_TRUE(eventually([&] { return app->snapshot().p2pGaveUp; }));
    EXPECT_FALSE(app->snapshot().upgrading);
    EXPECT_EQ(app->transportLabel(), "relay · " + std::string(uitext::T("P2P unavailable")));
    EXPECT_EQ(app->transportColorRole(), Role::MutedText);
    app->disconnect();
    EXPECT_TRUE(base::waitForBackgroundTasks(10s));
    EXPECT_EQ(dialing_->count("direct"), 2u) << "no pass after the change";
    EXPECT_EQ(quiet_.count("upgrade: no direct path"), 0u);
  }
  {
    SCOPED_TRACE("a reconnect replaced the relay link: only the new link's loop goes on");
    KeyedPipe relayLink;
    auto app = onRelay(relayLink);
    runPasses(1);
    KeyedPipe replacement;
    // Start of the new loop's times. The old loop had made its pass 2 s after its own start, so
    // its schedule and the new one differ.
    const base::SteadyTime replacedAt = clock_.now();
    installPipe(*app, replacement);
    relayLink.link->close();  // as a drop would have; no longer current, so no drop now
    replacement.hostSend(kChannelControl, R"({"kind":"consent","state":"accepted"})");
    ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
    std::this_thread::sleep_for(300ms);  // the old loop's wait goes stale once it ended
    // A step may still land on the ended loop's last wait: step until the new loop made three
    // passes; an old loop still running would add passes at its own times.
    const size_t target = dialing_->count("direct") + 3;
    // Eight steps leave room for some that wake only the ended loop; for those the short wait
    // below runs out without a new pass, which is no failure.
    for (int i = 0; i < 8 && dialing_->count("direct") < target; ++i) {
      const size_t before = dialing_->count("direct");
      ASSERT_TRUE(clock_.stepToNextWait());
      (void)eventually([&] { return dialing_->count("direct") > before; }, 3s);
    }
    auto times = dialing_->secondsOf("direct", replacedAt);
    ASSERT_GE(times.size(), 3u);
    // The new link's schedule starts over at 2, 7 and 15 s instead of carrying on the old loop's
    // waits.
    EXPECT_EQ(std::vector<int64_t>(times.end() - 3, times.end()), (std::vector<int64_t>{2, 7, 15}));
    // Two from the earlier blocks, one before the replacement and three after it; a surviving old
    // loop would add to the sum.
    EXPECT_EQ(dialing_->count("direct"), 2u + 1u + 3u);
    // One start for each of the three sessions and one for the replacement link.
    EXPECT_EQ(dialing_->count("startUpgrade"), 4u);
  }
}

TEST_F(UpgradeTest, TheUpgradeStateEndsWithTheSessionItRanFor) {
  // Each end comes in the middle of a pass (during its reverse dial); the pass then goes on to
  // its birthday punch, which looks at what the session shows.
  struct Case {
    const char* name;
    // Runs on the loop's task, inside the reverse dial, so the pass cannot move on until the
    // session's end has taken effect.
    std::function<void(App&, KeyedPipe&)> end;
  };
  const Case cases[] = {
      {"the user disconnects", [](App& app, KeyedPipe&) { app.disconnect(); }},
      {"the host says goodbye",
       [](App& app, KeyedPipe& relayLink) {
         relayLink.hostSend(kChannelControl, R"({"kind":"bye","text":"closing"})");
         // The message is handled on another thread, so the case waits for the link to be gone;
         // otherwise the stop could be checked too early.
         EXPECT_TRUE(eventually([&] { return !app.snapshot().linked; }));
       }},
      {"the link drops",
       [](App& app, KeyedPipe& relayLink) {
         relayLink.link->close();
         EXPECT_TRUE(eventually([&] { return !app.snapshot().linked; }));
       }},
      {"another target", [](App& app, KeyedPipe&) { app.applyTargetText("9876543210", TargetPrefs::Keep); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, so the counts start at zero and the hook of one case cannot
    // reach the next.
    dialing_ = std::make_shared<ScriptedDialing>(clock_);
    KeyedPipe relayLink;
    std::shared_ptr<App> app;
    // Each flag checked below starts at the opposite of what is expected, so a hook that never ran
    // cannot pass for a good result.
    std::atomic<bool> ended{false}, upgradingLater{true}, lookedLater{false};
    std::atomic<bool> stopBeforeEnd{true}, stopAfterEnd{false}, laterDialStopped{false};
    std::mutex seenMutex;
    std::string statusLater = "(never asked)";
    dialing_->during = [&](const std::string& name) {
      if (name == "reverse" && !ended.load()) {
        ASSERT_TRUE(app->snapshot().upgrading) << "a pass under way";
        // Held across the end on purpose: the same token must read as not stopped before it and
        // stopped right after it.
        const std::stop_token stop = dialing_->lastStop();
        stopBeforeEnd.store(stop.stop_requested());
        c.end(*app, relayLink);
        stopAfterEnd.store(stop.stop_requested());
        ended.store(true);
      } else if (name == "birthday" && ended.load()) {
        laterDialStopped.store(dialing_->lastStop().stop_requested());
        const auto shown = app->snapshot();
        upgradingLater.store(shown.upgrading);
        std::lock_guard lock(seenMutex);
        statusLater = shown.upgradeStatus;
        // Set last, after everything the test reads once it sees this flag.
        lookedLater.store(true);
      }
    };
    app = onRelay(relayLink);
    runPasses(1);
    // The punch is counted before it looks at the session: wait for the look itself.
    ASSERT_TRUE(eventually([&] { return lookedLater.load(); }));
    EXPECT_EQ(dialing_->count("birthday"), 1u);
    EXPECT_FALSE(stopBeforeEnd.load());
    EXPECT_TRUE(stopAfterEnd.load()) << "the dial under way is told to stop by the end itself";
    EXPECT_TRUE(laterDialStopped.load()) << "and so is every later dial of the pass";
    EXPECT_FALSE(upgradingLater.load()) << "right after the end";
    {
      std::lock_guard lock(seenMutex);
      EXPECT_EQ(statusLater, "") << "the pass still running wrote no status after the end";
    }
    EXPECT_TRUE(eventually([&] {
      const auto shown = app->snapshot();
      return !shown.upgrading && shown.upgradeStatus.empty();
    }));
    app->disconnect();
    EXPECT_TRUE(base::waitForBackgroundTasks(10s));
    // Cleared only after the background tasks have ended, as the hook refers to locals of this
    // round and the loop might still be calling it.
    dialing_->during = nullptr;
  }
}

// [SECTION] A new link's key exchange

TEST_F(UpgradeTest, AFailedKeyExchangeClosesTheLinkAndALaterPassTriesAgain) {
  for (const bool withSecret : {true, false}) {
    SCOPED_TRACE(withSecret ? "the relay link holds an upgrade secret" : "no upgrade secret");
    // The log lives across both rounds, so each round looks for one line more than there was
    // before.
    const size_t failedBefore = quiet_.count("upgrade: hole-punch opened but e2e failed: ");
    // Built without keys so that they can be installed by hand below, with or without an upgrade
    // secret.
    KeyedPipe relayLink({}, /*keyed=*/false);
    e2e::Key secret{};
    secret.fill(7);
    ASSERT_TRUE(relayLink.link->installKeys(fixedKeys(), "1a2b-3c4d",
                                            withSecret ? std::span<const uint8_t>(secret) : std::span<const uint8_t>()));
    // The host's ends mirror the viewer's: it seals with the key the viewer receives by and opens
    // with the key the viewer sends by. Swapped, the consent sent by onRelay could not be read.
    relayLink.hostSealer.emplace(*e2e::NewSealer(fixedKeys().receive));
    relayLink.hostOpener.emplace(*e2e::NewOpener(fixedKeys().send));
    dialing_ = std::make_shared<ScriptedDialing>(clock_);
    clientOptions punched;
    punched.pathKind = "hole-punch";
    // Left without keys, as a freshly punched link is, so that the loop has to run the key
    // exchange on it.
    KeyedPipe broken(punched, /*keyed=*/false);
    broken.hostSendRaw({0, 'x', 1});  // the host answers the exchange with nonsense
    dialing_->give("punch", broken.link);
    auto app = onRelay(relayLink);
    // The first pass takes the broken link; the second finds the queue empty and so only records
    // its punch.
    runPasses(2);
    ASSERT_TRUE(
        eventually([&] { return quiet_.count("upgrade: hole-punch opened but e2e failed: ") == failedBefore + 1; }));
    ASSERT_FALSE(broken.viewerEnd->written().empty());
    // The second byte of the first message written tells the two exchanges apart: 'U' when the
    // relay link holds an upgrade secret, 'A' when it does not. The check above keeps the index
    // valid on a link nothing was written to.
    EXPECT_EQ(broken.viewerEnd->written()[0].at(1), withSecret ? 'U' : 'A') << "the upgrade form only with a secret";
    EXPECT_TRUE(broken.viewerEnd->closed());
    EXPECT_EQ(app->currentLink(), relayLink.link);
    EXPECT_TRUE(app->snapshot().viaRelay);
    EXPECT_EQ(app->state(), kStateConnected);
    EXPECT_TRUE(eventually([&] { return dialing_->count("punch") == 2; })) << "the next pass punches again";
    app->disconnect();
    EXPECT_TRUE(base::waitForBackgroundTasks(10s));
  }
}

// [SECTION] The hand-off

TEST_F(UpgradeTest, HandoffMovesEveryChannelToTheNewLink) {
  KeyedPipe relayLink;
  auto app = onRelay(relayLink);
  clientOptions punched;
  punched.pathKind = "hole-punch";
  KeyedPipe direct(punched);
  // Drops what setting up the relay session recorded, so that the calls found below come from the
  // hand-off or from the new link.
  calls_->clear();

  // The new link comes first, then the one it replaces, then the host it was dialled for; the last
  // two let the session refuse a hand-off that comes too late.
  ASSERT_TRUE(app->handoffTo(direct.link, relayLink.link, kID));
  EXPECT_EQ(app->currentLink(), direct.link);
  EXPECT_EQ(app->state(), kStateConnected);
  EXPECT_EQ(app->transportLabel(), "P2P · hole-punch");
  EXPECT_TRUE(relayLink.viewerEnd->closed()) << "the relay link is closed";
  EXPECT_TRUE(calls_->has("signalDL connection dropped")) << "a waiting download is woken";
  EXPECT_EQ(app->recalledPath(kID), "hole-punch");
  EXPECT_TRUE(eventually([&] { return quiet_.count("upgrade: migrated to hole-punch — relay dropped") == 1; }));
  HostInbox inbox(direct);
  EXPECT_TRUE(eventually([&] { return kindsOf(inbox.sent()) == std::vector<std::string>{"viewerinfo"}; }));

  // Sound, tunnel and file data arrive through the new link's callbacks.
  direct.hostSend(kChannelAudio, "pcm");
  direct.hostSend(kChannelTunnel, "frame");
  // The leading 'j' marks the frame as file metadata and is not part of the text, hence "onFile
  // meta hello" below.
  direct.hostSend(kChannelFile, "jhello");
  EXPECT_TRUE(eventually([&] { return calls_->has("onAudio") && calls_->has("onTunnel") && calls_->has("onFile meta hello"); }));
  // The old link's end is no drop.
  EXPECT_EQ(quiet_.count("session end"), 0u);
  EXPECT_EQ(app->state(), kStateConnected);
}

TEST_F(UpgradeTest, HandoffRefusesASessionThatMovedOn) {
  struct Case {
    const char* name;
    std::function<void(App&)> change;
    bool accepted = true;
    // Names a link that was never installed as the old one, as a pass would whose relay link has
    // been replaced meanwhile.
    bool otherOld = false;
  };
  const Case cases[] = {
      {"the old link is no longer current", [](App&) {}, true, true},
      {"the user ended the session", [](App& app) { app.disconnect(); }},
      {"not connected", [](App&) {}, false},
      {"another host", [](App& app) { app.applyTargetText("9876543210", TargetPrefs::Keep); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedPipe relayLink;
    auto app = onRelay(relayLink, c.accepted);
    c.change(*app);
    KeyedPipe direct;
    KeyedPipe stranger;
    EXPECT_FALSE(app->handoffTo(direct.link, c.otherOld ? stranger.link : relayLink.link, kID));
    // A refused link has to be closed by handoffTo itself: the host would otherwise keep an open
    // connection that no session uses.
    EXPECT_TRUE(direct.viewerEnd->closed());
    EXPECT_NE(app->currentLink(), direct.link);
    EXPECT_EQ(quiet_.count("upgrade: migrated"), 0u);
    app->disconnect();
    EXPECT_TRUE(base::waitForBackgroundTasks(10s));
  }
}


// [SECTION] The per-target state

TEST_F(UpgradeTest, RebindKeepsTheTargetsStateAndResetsItForAnother) {
  // Feeds the message straight to the session without a link. The decoded result is dereferenced
  // unchecked, so the text has to be valid.
  const auto hostSays = [](App& app, std::string json) { app.onCtrl(*wire::decodeMsg(json)); };
  struct Field {
    const char* name;
    // Gives the value as text, so that fields of different types go through the same comparison.
    // `resets` tells whether a change of target must bring the fresh value back.
    std::function<std::string(App&)> read;
    bool resets;
  };
  const auto text = [](auto value) { return base::format("%v", value); };
  const Field fields[] = {
      {"remote name", [](App& a) { return a.snapshot().remoteName; }, true},
      {"remote version", [](App& a) { return a.snapshot().remoteVersion; }, true},
      {"remote platform", [](App& a) { return a.snapshot().remotePlatform; }, true},
      {"remote id", [](App& a) { return a.snapshot().remoteID; }, true},
      {"no audio", [&](App& a) { return text(a.snapshot().hostNoAudio); }, true},
      {"no restart", [&](App& a) { return text(a.snapshot().hostNoRestart); }, true},
      {"no files", [&](App& a) { return text(a.snapshot().hostNoFiles); }, true},
      {"role", [&](App& a) { return text(a.snapshot().gotRole); }, true},
      {"folder", [](App& a) { return a.snapshot().hostFolder; }, true},
      {"caps", [&](App& a) { return text(a.snapshot().hostCaps.size()); }, true},
      {"access", [](App& a) { return a.snapshot().accessSummary; }, true},
      {"update status", [](App& a) { return a.snapshot().hostUpdateStatus; }, true},
      {"cursor", [](App& a) { return a.snapshot().remoteCursor; }, true},
      {"monitors", [&](App& a) { return text(a.snapshot().monitorCount) + "/" + text(a.snapshot().monitorIndex); }, true},
      {"quota", [&](App& a) { return text(a.snapshot().quotaThrottled) + text(a.snapshot().quotaUsed); }, true},
      {"chat", [&](App& a) { return text(a.chatSnapshot().size()) + "/" + text(a.snapshot().chatUnread); }, true},
      {"clipboard", [&](App& a) { return text(a.isReceivedClipText("copied there")); }, true},
      {"picture choice", [&](App& a) { return text(a.autoPicture().first) + "/" + text(a.autoPicture().second); }, true},
      {"resume token", [](App& a) { return a.resumeToken(); }, true},
      {"shared public address", [&](App& a) { return text(a.sharesPublicIP(kID)); }, true},
      {"upgrade status", [&](App& a) { return text(a.snapshot().upgrading) + a.snapshot().upgradeStatus; }, true},
      {"gave up", [&](App& a) { return text(a.snapshot().p2pGaveUp); }, true},
      {"connection phase", [&](App& a) { return text(a.snapshot().connPhase); }, true},
      {"path flags", [&](App& a) {
         const auto s = a.snapshot();
         return text(s.viaRelay) + text(s.p2p) + text(s.p2pReverse) + s.p2pKind;
       }, false},
  };
  const auto fill = [&](App& app) {
    hostSays(app, R"({"kind":"hostinfo","name":"Front desk","version":"3.0.1","platform":"darwin","deskid":"555",)"
                  R"("noaudio":true,"norestart":true})");
    hostSays(app, R"({"kind":"role","control":true,"summary":"until noon","caps":["files"],"folder":"/srv",)"
                  R"("nofiles":true})");
    hostSays(app, R"({"kind":"update-status","text":"downloading"})");
    hostSays(app, R"({"kind":"cursor","cursor":"text"})");
    hostSays(app, R"({"kind":"monitors","count":2,"index":1})");
    hostSays(app, R"({"kind":"quota","throttled":true,"used":5,"limit":9})");
    hostSays(app, R"({"kind":"chat","name":"host","text":"hello","fromHost":true})");
    hostSays(app, R"({"kind":"clipboard","text":"copied there"})");
    hostSays(app, R"({"kind":"picture","value":40,"colors":8})");
    app.rememberResumeToken("resume-1");
    app.noteSamePublic(kID, true);
    app.setUpgradeStatus(true, "hole-punching…");
    app.setP2PGaveUp(true);
    app.setConnPhase(2);
    app.recordPath(false, true, true, "reverse");
    (void)app.natTypes(kID, {});
  };
  // The NAT kinds are not in the table, because reading them may itself ask the dialling; the call
  // counts check them instead. The shared-address field keeps asking about kID, even after the
  // change of target.
  const auto readAll = [&](App& app) {
    std::vector<std::string> out;
    for (const Field& field : fields) out.push_back(field.read(app));
    return out;
  };

  dialing_->setNAT("cone", "cone");
  AppServices fresh = services(&clock_);
  fresh.relay = dialing_;
  auto untouched = makeApp(kID, 0, fresh);
  // The baseline goes through a rebind too, so that it differs from the other session only by the
  // fill.
  untouched->rebindSessionState();
  const auto freshValues = readAll(*untouched);

  AppServices with = services(&clock_);
  with.relay = dialing_;
  auto app = makeApp(kID, 0, with);
  // Binds the session to its target before the fill, so that the next rebind counts as a reconnect
  // to the same one and not as a first bind.
  app->rebindSessionState();
  fill(*app);
  const auto filled = readAll(*app);
  // Guards the comparisons below: a field the fill leaves at its fresh value would look both kept
  // and reset, whatever the rebind did.
  for (size_t i = 0; i < std::size(fields); ++i)
    EXPECT_NE(filled[i], freshValues[i]) << fields[i].name << ": the fill must change it";

  app->rebindSessionState();  // a reconnect to the same target
  const auto kept = readAll(*app);
  for (size_t i = 0; i < std::size(fields); ++i) EXPECT_EQ(kept[i], filled[i]) << fields[i].name << " (same target)";
  (void)app->natTypes(kID, {});
  // The one ask of each kind came from the fill; the call just made was answered from what the
  // rebind kept.
  EXPECT_EQ(dialing_->count("detectMyNAT"), 1u);
  EXPECT_EQ(dialing_->count("hostNATKind"), 1u);

  app->applyTargetText("987 654 3210", TargetPrefs::Keep);
  app->rebindSessionState();
  const auto after = readAll(*app);
  for (size_t i = 0; i < std::size(fields); ++i) {
    // Fields marked as resetting must equal those of the untouched session. The path flags alone
    // are marked otherwise and must still show what the fill recorded.
    EXPECT_EQ(after[i], fields[i].resets ? freshValues[i] : filled[i]) << fields[i].name << " (another target)";
  }
  (void)app->natTypes("9876543210", {});
  EXPECT_EQ(dialing_->count("detectMyNAT"), 1u) << "this machine's kind survives a change of target";
  EXPECT_EQ(dialing_->count("hostNATKind"), 2u) << "the host's kind is asked again";
}

}  // namespace
}  // namespace viewerapp::testing_support
