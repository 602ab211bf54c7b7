// Nicknames: one key per computer whatever spelling of its target, the stored map and its cache,
// and the portal account hearing of every change.
#include "viewerapp/session/nicknames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "prefs_fixture.h"

namespace viewerapp {
namespace {

using NicknamesTest = testing_support::PrefsTest;

TEST(NickKey, EverySpellingOfOneComputerSharesAKey) {
  const std::pair<const char*, const char*> cases[] = {
      {"1234567890", "1234567890"},
      {"123 456 7890", "1234567890"},
      {"  123 456 7890  ", "1234567890"},
      {"1234567890:9150", "1234567890"},
      {"ws://123 456 7890", "1234567890"},
      {"wss://1234567890:9151", "1234567890"},
      {"10.0.0.5", "10.0.0.5"},
      {"10.0.0.5:9151", "10.0.0.5"},
      {"ws://10.0.0.5:9150", "10.0.0.5"},
      {"Studio.LAN", "studio.lan"},
      {"STUDIO.lan:9200", "studio.lan"},
      {"[FE80::1]:9150", "fe80::1"},
      {"12345", "12345"},  // not an ID: kept as an address
      {"", ""},
      {"   ", ""},
  };
  for (const auto& [target, key] : cases) EXPECT_EQ(nickKey(target), key) << "\"" << target << "\"";
}

class RecordedPushes {
 public:
  RecordedPushes() {
    bindAccountPushNick([this](const std::string& key, const std::string& nick) { calls.emplace_back(key, nick); });
  }
  ~RecordedPushes() { bindAccountPushNick(nullptr); }
  std::vector<std::pair<std::string, std::string>> calls;
};

TEST_F(NicknamesTest, SavedNameIsFoundForEverySpellingRightAway) {
  RecordedPushes pushes;
  setNick("  Front desk \t", {"123 456 7890"}, *store_);
  setNick("Studio", {"Studio.lan:9151"}, *store_);
  for (const char* target : {"1234567890", "123 456 7890", "1234567890:9150", "ws://1234567890"})
    EXPECT_EQ(nickFor(target, *store_), "Front desk") << target;
  for (const char* target : {"studio.lan", "STUDIO.LAN:9150", "ws://studio.lan"})
    EXPECT_EQ(nickFor(target, *store_), "Studio") << target;
  EXPECT_EQ(nickFor("", *store_), "");
  EXPECT_EQ(nickFor("10.0.0.9", *store_), "");
  ASSERT_TRUE(saved(*store_));
  EXPECT_EQ(store_->loadPrefs().nicks, (TextMap{{"1234567890", "Front desk"}, {"studio.lan", "Studio"}}));
  const std::vector<std::pair<std::string, std::string>> pushed{{"1234567890", "Front desk"}, {"studio.lan", "Studio"}};
  EXPECT_EQ(pushes.calls, pushed);
  // A fresh store (the next start) reads the same from the file.
  EXPECT_EQ(nickFor("123 456 7890", *makeStore()), "Front desk");
}

// A session asks for the name of its address and of the device it reached: the first that has
// one wins, in the order given.
TEST_F(NicknamesTest, AnyOfSeveralTargetsGivesTheFirstNameFound) {
  RecordedPushes pushes;
  setNick("Front desk", {"1234567890"}, *store_);
  setNick("Studio", {"studio.lan"}, *store_);
  const struct {
    std::vector<std::string> targets;
    std::string name;
  } cases[] = {
      {{"studio.lan:9150", "123 456 7890"}, "Studio"},
      {{"123 456 7890", "studio.lan"}, "Front desk"},
      {{"10.0.0.9", "", "1234567890"}, "Front desk"},
      {{"10.0.0.9", ""}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(nickForAny(c.targets, *store_), c.name) << ::testing::PrintToString(c.targets);
}

TEST_F(NicknamesTest, EmptyOrBlankNameRemovesTheEntryAndStillTellsTheAccount) {
  for (const char* blank : {"", "   "}) {
    RecordedPushes pushes;
    setNick("Lab", {"5555555555", "10.0.0.5"}, *store_);
    ASSERT_EQ(nickFor("5555555555", *store_), "Lab");
    setNick(blank, {"555 555 5555", "10.0.0.5:9150"}, *store_);
    EXPECT_EQ(nickFor("5555555555", *store_), "") << "\"" << blank << "\"";
    EXPECT_EQ(nickFor("10.0.0.5", *store_), "");
    ASSERT_TRUE(saved(*store_));
    EXPECT_TRUE(store_->loadPrefs().nicks.empty());
    const std::vector<std::pair<std::string, std::string>> pushed{
        {"5555555555", "Lab"}, {"10.0.0.5", "Lab"}, {"5555555555", ""}, {"10.0.0.5", ""}};
    EXPECT_EQ(pushes.calls, pushed);
  }
}

TEST_F(NicknamesTest, NoTargetsStillWritesTheFileAndDropsTheCache) {
  RecordedPushes pushes;
  ASSERT_FALSE(std::filesystem::exists(path()));
  EXPECT_EQ(nickFor("1234567890", *store_), "");  // the cache now holds an empty map
  setNick("ignored", {}, *store_);
  ASSERT_TRUE(saved(*store_));
  EXPECT_TRUE(std::filesystem::exists(path())) << "the file is written";
  EXPECT_TRUE(pushes.calls.empty());

  // Changed behind the cache's back: only a drop makes a lookup see it.
  EXPECT_EQ(nickFor("1234567890", *store_), "");  // caches the file as written
  writePrefsFile(R"({"nicks":{"1234567890":"Hand-made"}})");
  EXPECT_EQ(nickFor("1234567890", *store_), "");
  setNick("", {}, *store_);
  ASSERT_TRUE(saved(*store_));
  EXPECT_EQ(nickFor("1234567890", *store_), "Hand-made");
}

}  // namespace
}  // namespace viewerapp
