/*
 * Checks how the home's state picks its key at the start, hands the account key to the relay and
 * gives out frames as independent copies. What the constructor reads, the prefs file and
 * services_, has to be in place before makeState; later changes go through update, which edits the
 * fields in a callback, and frame returns a snapshot to compare. Tasks of the state run beside the
 * test thread, so the tests join them, poll for them or use atomics. The last tests cover the
 * default services and two small helpers.
 */
#include "viewerapp/home/home_state.h"

#include <gtest/gtest.h>

#include <thread>

#include "viewerapp/home/home_fixture.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;
using home_testing::HomeTest;
using home_testing::readText;
using home_testing::writeText;

// The helper lift is called with this test's own struct, so it has to work on a type it has never
// heard of, as long as the four members are there.
struct RGBA {
  uint8_t r, g, b, a;
  bool operator==(const RGBA&) const = default;
};

using HomeStateTest = HomeTest;

TEST_F(HomeStateTest, WithoutAFileTheStateStartsEmptyWithTheBuiltInKey) {
  zvnHomeState& state = makeState();
  const zvnFrameSnap fs = state.frame();
  EXPECT_EQ(fs.prefs.LastTarget, "");
  EXPECT_TRUE(fs.prefs.Recents.empty());
  EXPECT_EQ(fs.prefs.E2EKey, "739512");
  EXPECT_EQ(relayAccounts(), std::vector<std::string>{""});  // handed over even when empty
  EXPECT_FALSE(std::filesystem::exists(prefsFile()));  // nothing written by the constructor
  state_.reset();  // joins every task the state started
  // The count means something only after the join above: before it, a refresh task that had not
  // run yet would be missed.
  EXPECT_EQ(accountRefreshes_.load(), 0);
}

TEST_F(HomeStateTest, BlankStoredKeysBecomeTheBuiltInKeyInMemoryOnly) {
  for (const char* stored : {"", "   ", " \\t\\u00a0 "}) {  // JSON escapes: a tab and a no-break space
    // The doubled backslashes put the escapes themselves into the file, and the JSON reader turns
    // them into the characters. A raw tab inside a JSON string would not be valid.
    const std::string text = std::string(R"({"lastTarget":"10.0.0.7","e2eKey":")") + stored + R"("})";
    writeText(prefsFile(), text);
    zvnHomeState& state = makeState();
    EXPECT_EQ(state.frame().prefs.E2EKey, "739512") << '"' << stored << '"';
    EXPECT_EQ(state.frame().prefs.LastTarget, "10.0.0.7");
    EXPECT_EQ(readText(prefsFile()), text);  // the file keeps its blank key
  }
  writeText(prefsFile(), R"({"e2eKey":" own key "})");
  // White space matters only when nothing else is there: a key with other characters keeps its
  // outer spaces and is not trimmed.
  EXPECT_EQ(makeState().frame().prefs.E2EKey, " own key ");
}

// A blank stored key stands for the key a connection would use: the user's own default, when
// they have one, before the built-in key. The key field shows it, and Connect hands it over.
TEST_F(HomeStateTest, ABlankStoredKeyIsTheUsersOwnDefaultWhenThereIsOne) {
  userKey_ = "own-default";
  EXPECT_EQ(makeState().frame().prefs.E2EKey, "own-default");
  writeText(prefsFile(), R"({"e2eKey":"typed-before"})");
  EXPECT_EQ(makeState().frame().prefs.E2EKey, "typed-before") << "a key stored for the field stays";
}

// The key field is filled at the next start with the stored key only when it is the key a
// connection to the stored target uses (every key that keyed a link there is stored for it);
// a key that never keyed one (two keys run together, a typo) gives way to that key.
TEST_F(HomeStateTest, AStoredKeyThatNeverKeyedALinkToTheLastTargetIsNotOfferedAgain) {
  struct Case {
    const char* name;
    const char* file;
    const char* want;
  };
  services_.e2eKeyFor = [](const std::string& target) {
    return target == "10.0.0.7" ? std::string("its-key") : std::string("739512");
  };
  const Case cases[] = {
      {"the key that keyed the target", R"({"lastTarget":"10.0.0.7","e2eKey":"its-key"})", "its-key"},
      {"two keys run together", R"({"lastTarget":"10.0.0.7","e2eKey":"135791its-key"})", "its-key"},
      {"a typo for a target without a key", R"({"lastTarget":"10.0.0.8","e2eKey":"13579"})", "739512"},
      {"the built-in key", R"({"lastTarget":"10.0.0.8","e2eKey":"739512"})", "739512"},
      {"no target to have keyed", R"({"e2eKey":"typed-before"})", "typed-before"},
  };
  for (const Case& c : cases) {
    writeText(prefsFile(), c.file);
    EXPECT_EQ(makeState().frame().prefs.E2EKey, c.want) << c.name;
    EXPECT_EQ(readText(prefsFile()), c.file) << c.name << ": in memory only";
  }
}

TEST_F(HomeStateTest, TheBuiltInKeyIsASetting) {
  // Has to be set before makeState, because the key is chosen while the state is being built.
  services_.builtInE2EKey = "424242";
  EXPECT_EQ(makeState().frame().prefs.E2EKey, "424242");
}

TEST_F(HomeStateTest, AStoredAccountKeyGoesToTheRelayAndStartsTheRefresh) {
  writeText(prefsFile(), R"({"account":{"email":"ann@example.com","key":"acct-1","company":"Acme"}})");
  // Written by the state's refresh task and read by this thread, hence atomic. Holding the address
  // lets the test check that the callback was given this very state.
  std::atomic<zvnHomeState*> refreshed{nullptr};
  services_.accountRefresh = [&](zvnHomeState& state, std::stop_token) { refreshed = &state; };
  zvnHomeState& state = makeState();
  EXPECT_EQ(relayAccounts(), std::vector<std::string>{"acct-1"});
  EXPECT_TRUE(home_testing::eventually([&] { return refreshed.load() == &state; }));
}

TEST_F(HomeStateTest, TheConstructorDoesNotStartTheMonitor) {
  makeState();
  std::this_thread::sleep_for(300ms);  // a monitor would have polled at once
  EXPECT_EQ(host_->requests().size(), 0u);
  // Starting the monitor by hand shows that the fake host does record a poll, so the zero above
  // was not just a record that never fills.
  state_->startHostMonitor();
  EXPECT_TRUE(host_->waitForCount("GET", "/api/status", 1, 5000ms));
}

TEST_F(HomeStateTest, ASnapshotIsNotChangedByLaterWrites) {
  zvnHomeState& state = makeState();
  // Fills lists, a list nested in a list, a map and a string list, so that the second update can
  // change each kind in place. A snapshot that shared storage with the state would show those
  // changes.
  state.update([](zvnHomeFields& f) {
    f.sessions = {{1, "ann", "relay", 10}};
    zvnGrant grant;
    grant.ID = "g1";
    grant.Caps.resize(1);
    grant.Caps[0].Key = "view";
    f.grants = {grant};
    f.chat = {3, {{"ann", "hi", 1, false}}};
    f.lanPeers = {{"1234567890", "desk", "10.0.0.7", 9150, "3.1"}};
    f.comp.Rows.resize(1);
    f.comp.Rows[0].Key = "view";
    f.recentOnline = {{"1234567890", true}};
    f.host.Warnings = {"w1"};
    f.prefs.Recents = {{"10.0.0.7", {}, ""}};
  });
  const zvnFrameSnap before = state.frame();
  state.update([](zvnHomeFields& f) {
    f.sessions.push_back({2, "bob", "direct", 1});
    f.sessions[0].Who = "changed";
    f.grants[0].Caps[0].Key = "changed";
    f.chat.Messages[0].Text = "changed";
    f.lanPeers.clear();
    f.comp.Rows[0].Key = "changed";
    f.recentOnline["1234567890"] = false;
    f.host.Warnings[0] = "changed";
    f.prefs.Recents[0].Target = "changed";
  });
  EXPECT_EQ(before.sessions, (std::vector<zvnHostSession>{{1, "ann", "relay", 10}}));
  EXPECT_EQ(before.grants[0].Caps[0].Key, "view");
  EXPECT_EQ(before.chat.Messages[0].Text, "hi");
  EXPECT_EQ(before.lanPeers.size(), 1u);
  EXPECT_EQ(before.comp.Rows[0].Key, "view");
  EXPECT_EQ(before.recentOnline, (PresenceMap{{"1234567890", true}}));
  EXPECT_EQ(before.host.Warnings[0], "w1");
  EXPECT_EQ(before.prefs.Recents[0].Target, "10.0.0.7");
  // A second snapshot proves that the later writes did land; without it the checks on the first
  // one would also pass if update had done nothing.
  const zvnFrameSnap after = state.frame();
  EXPECT_EQ(after.sessions.size(), 2u);
  EXPECT_EQ(after.recentOnline, (PresenceMap{{"1234567890", false}}));
}

TEST_F(HomeStateTest, AnEmptyPresenceMapIsAbsentFromTheSnapshot) {
  zvnHomeState& state = makeState();
  EXPECT_FALSE(state.frame().recentOnline.has_value());
  state.update([](zvnHomeFields& f) { f.recentOnline = {{"1234567890", true}, {"0987654321", false}}; });
  const zvnFrameSnap fs = state.frame();
  // A peer known to be offline stays in the map as false, which differs from having no map at all.
  EXPECT_EQ(fs.recentOnline, (PresenceMap{{"1234567890", true}, {"0987654321", false}}));
}

// Writers replace lists whole while the window's task copies frames; every frame must be one
// consistent state. Run under ThreadSanitizer as well (scripts/test --tsan).
TEST_F(HomeStateTest, FramesStayConsistentWhileTasksWrite) {
  zvnHomeState& state = makeState();
  constexpr int kWrites = 2000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= kWrites; ++i) {
      // Each version i carries its own proof: i % 7 sessions, all with ID i. Version 10 must show
      // three sessions with ID 10, a presence map because 10 is even, and the note "10".
      std::vector<zvnHostSession> sessions(static_cast<size_t>(i % 7), zvnHostSession{static_cast<uint64_t>(i), "who", "relay", i});
      PresenceMap presence;
      if (i % 2 == 0) presence["1234567890"] = true;
      // All four fields change inside one update call. Split over two calls, a frame taken between
      // them would mix two versions and fail the checks below.
      state.update([&](zvnHomeFields& f) {
        f.sessions = sessions;
        f.chat.Ver = static_cast<uint64_t>(i);
        f.recentOnline = presence;
        f.actionNote = std::to_string(i);
      });
      state.invalidate();
    }
    done = true;
  });
  int frames = 0;
  // Takes at least one frame even if the writer has already finished, and the cap of 100000 ends
  // the loop if done never comes.
  while ((!done.load() || frames == 0) && frames < 100000) {
    const zvnFrameSnap fs = state.frame();
    const uint64_t version = fs.chat.Ver;
    ASSERT_EQ(fs.sessions.size(), version % 7);
    for (const auto& session : fs.sessions) ASSERT_EQ(session.ID, version);
    // Version 0 is the state before the first write: no sessions, no presence map and an empty
    // note. Odd versions write an empty map, which the frame shows as absent.
    ASSERT_EQ(fs.recentOnline.has_value(), version != 0 && version % 2 == 0);
    ASSERT_EQ(fs.actionNote, version == 0 ? "" : std::to_string(version));
    (void)state.homeFingerprint();
    ++frames;
  }
  writer.join();
  EXPECT_EQ(state.frame().chat.Ver, static_cast<uint64_t>(kWrites));
}

TEST(HomeStandIns, LANDiscoveryWithoutAScannerAnswersAnErrorNotNoneFound) {
  const zvnHomeServices services = withDefaults({});
  auto found = services.discoverPeers(std::chrono::milliseconds(10));
  // The text after << is evaluated only when the check fails, that is when found holds a list, so
  // reading its size there is valid.
  ASSERT_FALSE(found) << found->size() << " hosts made up";
  EXPECT_NE(found.error().text().find("not available"), std::string::npos) << found.error().text();
}

TEST(HomeStandIns, TheLocalHostProgramIsReachedOnTheLoopbackPort) {
  EXPECT_EQ(withDefaults({}).hostAPIBase + "/api/status", "http://127.0.0.1:9150/api/status");
  // The default fills the address only when the caller left it out; one that was given is kept.
  EXPECT_EQ(withDefaults({.hostAPIBase = "http://127.0.0.1:40000"}).hostAPIBase, "http://127.0.0.1:40000");
}

TEST(HomeHelpers, LiftAndMapZVN) {
  // The amount is added to the first three values and stops at 255, so 250 + 10 gives 255 and not
  // a wrapped 4. The fourth value passes through unchanged.
  EXPECT_EQ(lift(RGBA{10, 250, 0, 77}, 10), (RGBA{20, 255, 10, 77}));
  EXPECT_EQ(lift(RGBA{255, 255, 255, 0}, 255), (RGBA{255, 255, 255, 0}));
  EXPECT_EQ(lift(RGBA{1, 2, 3, 4}, 0), (RGBA{1, 2, 3, 4}));
  EXPECT_EQ(mapZVN(true, std::string("a"), std::string("b")), "a");
  EXPECT_EQ(mapZVN(false, 1, 2), 2);
}

}  // namespace
}  // namespace viewerapp
