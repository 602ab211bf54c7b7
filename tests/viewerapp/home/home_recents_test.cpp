#include <gtest/gtest.h>

#include <thread>

#include "base/clock.h"
#include "viewerapp/home/home_fixture.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;
using home_testing::HomeTest;
using home_testing::readText;
using home_testing::writeText;

class RecentsTest : public HomeTest {
 protected:
  RecentsTest() { services_.clock = &clock_; }

  std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (const auto& recent : state_->frame().prefs.Recents) out.push_back(recent.Target);
    return out;
  }
  // Waits (bounded) for the saves of desktop.json that remember and forgetRecent leave to the
  // background.
  ::testing::AssertionResult saved() {
    if (state_->waitForSaves(10s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "desktop.json was not written in time";
  }
  std::vector<std::string> storedTargets() {
    std::vector<std::string> out;
    for (const auto& recent : loadZVNHomePrefs(prefsFile()).Recents) out.push_back(recent.Target);
    return out;
  }

  base::ManualClock clock_;
};

TEST_F(RecentsTest, RememberPutsTheNewestFirstKeepsSixAndSaves) {
  zvnHomeState& state = makeState();
  for (int i = 1; i <= 7; ++i) {
    clock_.advance(1s);
    state.remember("10.0.0." + std::to_string(i), "key" + std::to_string(i));
  }
  const std::vector<std::string> want{"10.0.0.7", "10.0.0.6", "10.0.0.5", "10.0.0.4", "10.0.0.3", "10.0.0.2"};
  EXPECT_EQ(targets(), want);
  ASSERT_TRUE(saved());
  EXPECT_EQ(storedTargets(), want);
  const zvnHomePrefs stored = loadZVNHomePrefs(prefsFile());
  EXPECT_EQ(stored.Recents[0].Key, "key7");
  EXPECT_GT(stored.Recents[0].LastUsed.unixSeconds * 1000000000LL + stored.Recents[0].LastUsed.nanos,
            stored.Recents[1].LastUsed.unixSeconds * 1000000000LL + stored.Recents[1].LastUsed.nanos);
  EXPECT_EQ(stored.LastTarget, "10.0.0.7") << "the last attempt fills the Connect fields at the next start";
  EXPECT_EQ(stored.E2EKey, "key7");
  EXPECT_EQ(invalidations_.load(), 0) << "the connect step's own frame is about to be drawn: no redraw is asked";
}

// Each attempt is remembered with the key it was made with, a mistyped one included: the
// recents follow what the person did, not what worked.
TEST_F(RecentsTest, EveryAttemptIsTheLastTargetAndARecentComputerWithItsKey) {
  zvnHomeState& state = makeState();
  state.remember("10.0.0.7", "working");
  state.remember("10.0.0.7", "typo");
  state.remember("10.0.0.8", "");
  ASSERT_TRUE(saved());
  const zvnHomePrefs stored = loadZVNHomePrefs(prefsFile());
  EXPECT_EQ(stored.LastTarget, "10.0.0.8");
  EXPECT_EQ(stored.E2EKey, "");
  ASSERT_EQ(stored.Recents.size(), 2u);
  EXPECT_EQ(stored.Recents[0].Target, "10.0.0.8");
  EXPECT_EQ(stored.Recents[0].Key, "");
  EXPECT_EQ(stored.Recents[1].Key, "typo");
}

TEST_F(RecentsTest, RememberReplacesEntriesWithTheSameAddressKey) {
  const struct {
    std::vector<std::string> before;  // oldest first
    std::string target;
    std::vector<std::string> after;   // newest first
  } cases[] = {
      {{"10.0.0.7"}, "10.0.0.7:9150", {"10.0.0.7:9150"}},
      {{"10.0.0.7:9150"}, "10.0.0.7", {"10.0.0.7"}},
      {{"Desk.Example"}, "desk.example", {"desk.example"}},
      {{"123 456 7890"}, "1234567890", {"1234567890", "123 456 7890"}},
      {{"[fe80::1]:9150"}, "[FE80::1]", {"[FE80::1]"}},
      // Another port on the same address is another machine: both stay.
      {{"[fe80::1]:9150"}, "[FE80::1]:9200", {"[FE80::1]:9200", "[fe80::1]:9150"}},
      {{"10.0.0.7:9151"}, "10.0.0.7", {"10.0.0.7", "10.0.0.7:9151"}},
      {{"10.0.0.7:9151", "10.0.0.7"}, "10.0.0.7:9151", {"10.0.0.7:9151", "10.0.0.7"}},
      {{"10.0.0.7", "10.0.0.8", "10.0.0.9"}, "10.0.0.8", {"10.0.0.8", "10.0.0.9", "10.0.0.7"}},
  };
  for (const auto& c : cases) {
    state_.reset();  // its saves end first
    std::filesystem::remove(prefsFile());
    zvnHomeState& state = makeState();
    for (const auto& target : c.before) state.remember(target, "old");
    clock_.advance(5s);
    state.remember(c.target, "new");
    EXPECT_EQ(targets(), c.after) << c.target;
    const zvnRecent newest = state.frame().prefs.Recents.front();
    EXPECT_EQ(newest.Key, "new");
    EXPECT_EQ(newest.LastUsed, zvnTime::local(clock_.wallNow()));
  }
}

TEST_F(RecentsTest, AnEmptyKeyIsLeftOutOfTheFile) {
  zvnHomeState& state = makeState();
  state.remember("10.0.0.7", "");
  state.remember("10.0.0.8", "k");
  ASSERT_TRUE(saved());
  auto stored = base::parseJson(readText(prefsFile()));
  ASSERT_TRUE(stored.has_value());
  const base::Json& recents = (*stored)["recents"];
  ASSERT_EQ(recents.size(), 2u);
  EXPECT_EQ(recents[0]["key"], "k");
  EXPECT_EQ(recents[1]["target"], "10.0.0.7");
  EXPECT_FALSE(recents[1].contains("key"));
}

TEST_F(RecentsTest, ForgetRemovesByAddressKeySavesAndRedraws) {
  zvnHomeState& state = makeState();
  state.remember("10.0.0.7:9150", "a");
  state.remember("10.0.0.8", "b");
  const int before = invalidations_.load();
  state.forgetRecent("10.0.0.7");
  EXPECT_EQ(targets(), std::vector<std::string>{"10.0.0.8"});
  ASSERT_TRUE(saved());
  EXPECT_EQ(storedTargets(), std::vector<std::string>{"10.0.0.8"});
  EXPECT_EQ(invalidations_.load(), before + 1);

  // A target that is not listed still writes the file and redraws.
  std::filesystem::remove(prefsFile());
  state.forgetRecent("10.9.9.9");
  ASSERT_TRUE(saved());
  EXPECT_TRUE(std::filesystem::exists(prefsFile()));
  EXPECT_EQ(invalidations_.load(), before + 2);
}

// The built-in key stands in for a blank stored one in memory only: a save writes only its own
// change, and the key reaches the file with the next connect.
TEST_F(RecentsTest, TheBuiltInKeyReachesTheFileOnlyWithTheNextConnect) {
  writeText(prefsFile(), R"({"lastTarget":"a","e2eKey":""})");
  zvnHomeState& state = makeState();
  EXPECT_EQ(state.frame().prefs.E2EKey, "739512");
  state.forgetRecent("nothing");
  ASSERT_TRUE(saved());
  EXPECT_EQ(loadZVNHomePrefs(prefsFile()).E2EKey, "");
  state.remember("b", state.frame().prefs.E2EKey);
  ASSERT_TRUE(saved());
  EXPECT_EQ(loadZVNHomePrefs(prefsFile()).E2EKey, "739512");
}

// Two homes on one desktop.json (two viewer programs on one configuration folder): each save
// makes its own change to the file as it stands, so neither drops the other's computers, a
// computer one of them forgets stays forgotten, and an account change keeps them all.
TEST_F(RecentsTest, TwoHomesOnOneFileKeepEachOthersComputers) {
  zvnHomeState& first = makeState();
  auto second = zvnHomeState::create([] {}, services_);
  first.remember("10.0.0.1", "k1");
  ASSERT_TRUE(first.waitForSaves(10s));
  clock_.advance(1s);
  second->remember("10.0.0.2", "k2");
  ASSERT_TRUE(second->waitForSaves(10s));
  clock_.advance(1s);
  first.remember("10.0.0.3", "k3");
  ASSERT_TRUE(first.waitForSaves(10s));
  EXPECT_EQ(storedTargets(), (std::vector<std::string>{"10.0.0.3", "10.0.0.2", "10.0.0.1"}));
  EXPECT_EQ(loadZVNHomePrefs(prefsFile()).LastTarget, "10.0.0.3");

  second->forgetRecent("10.0.0.1");
  ASSERT_TRUE(second->waitForSaves(10s));
  first.changePrefs(
      [](zvnHomeFields& f) -> HomePrefsChange {
        f.prefs.Account = {"ann@example.com", "acct-1", "Acme"};
        return [account = f.prefs.Account](zvnHomePrefs& prefs) { prefs.Account = account; };
      },
      zvnHomeState::Save::Now);
  const zvnHomePrefs stored = loadZVNHomePrefs(prefsFile());
  EXPECT_EQ(storedTargets(), (std::vector<std::string>{"10.0.0.3", "10.0.0.2"}));
  EXPECT_EQ(stored.Account.Key, "acct-1");
  EXPECT_EQ(stored.Recents[1].Key, "k2");
}

// An account task that changes the account and saves while the window's task remembers targets:
// whatever the interleaving, the file ends with the account key and the latest recents, and every
// file written on the way is one whole copy.
TEST_F(RecentsTest, ConcurrentSavesNeverDropTheAccountKey) {
  zvnHomeState& state = makeState();
  constexpr int kRounds = 60;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    for (int i = 0; i < 100000 && !stop.load(); ++i) {
      const std::string text = readText(prefsFile());
      if (text.empty()) continue;
      ASSERT_TRUE(base::parseJson(text).has_value()) << text;
    }
  });
  std::thread account([&] {
    for (int i = 0; i < kRounds; ++i) {
      state.changePrefs(
          [i](zvnHomeFields& f) -> HomePrefsChange {
            f.prefs.Account = {"ann@example.com", "acct-" + std::to_string(i), "Acme"};
            return [account = f.prefs.Account](zvnHomePrefs& prefs) { prefs.Account = account; };
          },
          zvnHomeState::Save::Now);
    }
  });
  for (int i = 0; i < kRounds; ++i) state.remember("10.0.0." + std::to_string(i % 20), "k");
  account.join();
  ASSERT_TRUE(saved());
  stop = true;
  reader.join();
  const zvnHomePrefs stored = loadZVNHomePrefs(prefsFile());
  EXPECT_EQ(stored.Account.Key, "acct-" + std::to_string(kRounds - 1));
  EXPECT_EQ(stored, state.frame().prefs);
}

}  // namespace
}  // namespace viewerapp
