/*
 * Checks how a host's e2e key is found, stored, described and generated. A target string is cut to
 * its host part, turned into a key name and looked up; if the host has no key, the user's default
 * applies, and after that the built-in key. The plain tests run the free functions on literal
 * input, while KeyStoreTest runs a KeyStore over a preference store whose credentials item can be
 * seeded and read back. Seeding has to come before a KeyStore's first read, because it then
 * answers from its snapshot.
 */
#include <gtest/gtest.h>

#include <string>

#include "prefs_fixture.h"
#include "viewerapp/session/e2e_keys.h"

namespace viewerapp {
namespace {

using testing_support::PrefsTest;

TEST(E2EKeyRules, NamesAndHostParts) {
  // Outer blanks go, but inner ones are dropped only where ten digits remain: "12345 67890 1" has
  // eleven and stays as written, as does the dashed form.
  const std::pair<const char*, const char*> names[] = {
      {"  123 456 7890 ", "1234567890"}, {"1234567890", "1234567890"}, {"123-456-7890", "123-456-7890"},
      {"12345 67890 1", "12345 67890 1"}, {" 10.0.0.5 ", "10.0.0.5"}, {"Desk.local", "Desk.local"}, {"", ""},
  };
  for (const auto& [text, want] : names) EXPECT_EQ(e2eKeyName(text), want) << text;

  // Only port 9150 is dropped from an address, since another port means another machine; a
  // ten-digit ID loses any port. Stacked schemes are all stripped, but only in lower case. IPv6
  // brackets go together with the port and stay when it stays.
  const std::pair<const char*, const char*> hosts[] = {
      {"10.0.0.5:9150", "10.0.0.5"},         {"10.0.0.5", "10.0.0.5"},
      {"ws://10.0.0.5:9151", "10.0.0.5:9151"}, {"wss://h.example:443", "h.example:443"},
      {"ws://wss://x:9150", "x"},             {"[fe80::1]:9150", "fe80::1"},
      {"[fe80::1]:9151", "[fe80::1]:9151"},   {"fe80::1", "fe80::1"},
      {" 123 456 7890 ", "123 456 7890"},     {"1234567890:9151", "1234567890"},
      {":9150", ""},                          {"WS://upper:1", "WS://upper:1"},
  };
  for (const auto& [target, want] : hosts) EXPECT_EQ(e2eKeyHost(target), want) << target;
}

TEST(E2EKeyRules, LookupAndForgetFindEveryWayOfWritingAnID) {
  // Stored names are normalised for the comparison too, so an entry written with blanks is found
  // by the plain ID.
  TextMap keys = {{"123 456 7890", "spaced"}, {"desk", ""}, {"10.0.0.5", "addr"}};
  EXPECT_EQ(lookupE2EKey(keys, "1234567890"), "spaced");
  EXPECT_EQ(lookupE2EKey(keys, " 123 456 7890"), "spaced");
  EXPECT_EQ(lookupE2EKey(keys, "10.0.0.5"), "addr");
  EXPECT_EQ(lookupE2EKey(keys, "desk"), "");  // an empty entry finds nothing
  EXPECT_EQ(lookupE2EKey({}, "1234567890"), "");

  // The map now holds two spellings of one ID. Forgetting must remove both, or the one left would
  // still be found.
  keys["1234567890"] = "plain";
  forgetE2EKey(keys, "123 456 7890");
  EXPECT_EQ(keys, (TextMap{{"desk", ""}, {"10.0.0.5", "addr"}}));
}

TEST(E2EKeyRules, Shapes) {
  EXPECT_EQ(keyShape("739512"), "6 digits");
  EXPECT_EQ(keyShape("ABCD-EFGH-JKMN-PQRS"), "19 characters");
  // Characters are counted, not bytes: in UTF-8 this text takes seven bytes.
  EXPECT_EQ(keyShape("äöü1"), "4 characters");
}

TEST(E2EKeyRules, RandomKeysUseTheAlphabetInFourGroups) {
  // Four groups of four plus three dashes make 19. The comparison rejects both a missing dash and
  // one in the wrong place.
  const auto wellShaped = [](const std::string& key) {
    if (key.size() != 19) return false;
    for (size_t i = 0; i < key.size(); ++i) {
      const bool separator = i == 4 || i == 9 || i == 14;
      if (separator != (key[i] == '-')) return false;
      if (!separator && kKeyAlphabet.find(key[i]) == std::string_view::npos) return false;
    }
    return true;
  };
  for (int i = 0; i < 100; ++i) {
    auto key = randomE2EKey();
    ASSERT_TRUE(key) << key.error().text();
    EXPECT_TRUE(wellShaped(*key)) << *key;
    EXPECT_EQ(keyShape(*key), "19 characters");
  }
}

TEST(E2EKeyRules, RandomKeysDropBiasedBytesAndReportABrokenSource) {
  // 240 and above are drawn again; the rest select by value modulo 30.
  const std::string drawn = std::string("\xF0\xFF\x00\x1D\x1E\x3B\xEF", 7) + std::string(25, '\x01');
  // 240 is 8 times 30, so below it each character has eight byte values. F0 and FF are dropped; 0,
  // 29, 30 and 59 then give indexes 0, 29, 0 and 29, which is "2Z2Z". The source ignores the
  // requested size and returns 32 bytes, 30 of them usable.
  auto key = randomE2EKey([&](size_t) -> base::Result<std::string> { return drawn; });
  ASSERT_TRUE(key);
  EXPECT_EQ(key->substr(0, 5), "2Z2Z-");
  EXPECT_EQ(key->substr(5, 4), "Z333");  // 0xEF = 239 -> 29; then 1s

  auto failing = randomE2EKey([](size_t) -> base::Result<std::string> { return base::fail("rng: down"); });
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().text(), "e2e key: rng: down");
  // A source that yields nothing but dropped bytes must end in an error, not in endless drawing.
  auto useless = randomE2EKey([](size_t n) -> base::Result<std::string> { return std::string(n, '\xFF'); });
  EXPECT_FALSE(useless);
}

class KeyStoreTest : public PrefsTest {
 protected:
  // Built before SetUp runs, so the base class must have store_ ready once constructed. The second
  // argument is the built-in key.
  KeyStore keys_{*store_, "739512"};

  // Reads through the store, past the snapshot in keys_, to show what was really written.
  TextMap storedKeys() { return store_->readPrefsRaw().e2eKeys; }
};

TEST_F(KeyStoreTest, AnIDWithOrWithoutBlanksSharesOneKey) {
  keys_.saveE2EKeyForHost("123 456 7890", "SPACED-KEY");
  EXPECT_EQ(keys_.e2eKeyForHost("1234567890"), "SPACED-KEY");
  EXPECT_EQ(keys_.e2eKeyForHost("1234567890:9151"), "SPACED-KEY");
  EXPECT_EQ(storedKeys(), (TextMap{{"1234567890", "SPACED-KEY"}}));
}

// Two machines behind one address (a port forward to each) have a key each; a key stored under
// the address alone, as earlier versions stored every key, stays the default port's.
TEST_F(KeyStoreTest, AnotherPortOnTheSameAddressIsAnotherMachine) {
  // Seeded before keys_ is first asked, as a later change to the item would go unnoticed.
  credentials_->setItem(R"({"e2eKeys":{"10.0.0.5":"FRONT-KEY"},"e2ePin":"MY-DEFAULT"})");
  EXPECT_EQ(keys_.e2eKeyForHost("10.0.0.5:9150"), "FRONT-KEY");
  EXPECT_EQ(keys_.e2eKeyForHost("ws://10.0.0.5"), "FRONT-KEY");
  EXPECT_EQ(keys_.e2eKeyForHost("10.0.0.5:9151"), "MY-DEFAULT") << "never the other machine's key";
  EXPECT_FALSE(keys_.e2eHostHasOwnKey("10.0.0.5:9151"));

  keys_.saveE2EKeyForHost("10.0.0.5:9151", "BACK-KEY");
  EXPECT_EQ(keys_.e2eKeyForHost("10.0.0.5:9151"), "BACK-KEY");
  EXPECT_EQ(keys_.e2eKeyForHost("10.0.0.5:9150"), "FRONT-KEY");
  EXPECT_EQ(storedKeys(), (TextMap{{"10.0.0.5", "FRONT-KEY"}, {"10.0.0.5:9151", "BACK-KEY"}}));
  EXPECT_EQ(keys_.keyOriginFor("10.0.0.5:9151"), "using the key saved for 10.0.0.5:9151 (not the default) — 8 characters");

  // Without a port the address means the 9150 entry, so only that one goes.
  keys_.saveE2EKeyForHost("10.0.0.5", "");  // forgetting one leaves the other
  EXPECT_EQ(storedKeys(), (TextMap{{"10.0.0.5:9151", "BACK-KEY"}}));
}

TEST_F(KeyStoreTest, SavingReplacesOldVariantsAndKeepsKeysOutOfTheFile) {
  // Both spellings of the ID are present, and one save has to replace the two without touching
  // "other".
  credentials_->setItem(R"({"e2eKeys":{"123 456 7890":"old","1234567890":"older","other":"x"}})");
  auto written = keys_.saveE2EKeyForHost(" 1234567890 ", "NEW-KEY");
  const TextMap want = {{"1234567890", "NEW-KEY"}, {"other", "x"}};
  EXPECT_EQ(storedKeys(), want);
  // The save returns the whole resulting key map, not just the changed entry.
  EXPECT_EQ(written->keys, want);
  EXPECT_EQ(readPrefsFile().find("NEW-KEY"), std::string::npos);
  EXPECT_NE(credentials_->item()->find("NEW-KEY"), std::string::npos);
}

TEST_F(KeyStoreTest, DefaultKeyAndForgettingFallBackInOrder) {
  EXPECT_EQ(keys_.e2eKeyForHost("desk:9150"), "739512");
  keys_.saveE2EKeyForHost(":9150", "MY-DEFAULT");  // an empty host part sets the default only
  EXPECT_EQ(store_->readPrefsRaw().e2ePin, "MY-DEFAULT");
  EXPECT_TRUE(storedKeys().empty());
  EXPECT_EQ(keys_.e2eKeyForHost("desk:9150"), "MY-DEFAULT");
  keys_.saveE2EKeyForHost("desk", "DESK-KEY");
  EXPECT_EQ(keys_.e2eKeyForHost("desk:9150"), "DESK-KEY");
  keys_.saveE2EKeyForHost("desk", "");
  EXPECT_EQ(keys_.e2eKeyForHost("desk:9150"), "MY-DEFAULT");
  // Empty host and empty key together clear the user's default, leaving the built-in key.
  keys_.saveE2EKeyForHost("", "");
  EXPECT_EQ(keys_.e2eKeyForHost("desk:9150"), "739512");
}

TEST_F(KeyStoreTest, TheBuiltInKeyIsStoredOnlyByAnExplicitSave) {
  keys_.saveE2EKeyForHost("desk", "DESK-KEY");
  // setE2EKeyForHost yields a true result only when it writes. A built-in or empty key must not
  // overwrite DESK-KEY, unlike with saveE2EKeyForHost, where an empty key forgets the entry.
  EXPECT_FALSE(keys_.setE2EKeyForHost("desk:9150", "739512"));
  EXPECT_FALSE(keys_.setE2EKeyForHost("desk:9150", ""));
  EXPECT_FALSE(keys_.setE2EKeyForHost("desk:9150", "DESK-KEY")) << "the key already stored writes nothing";
  EXPECT_EQ(keys_.e2eKeyForHost("desk"), "DESK-KEY");

  EXPECT_FALSE(keys_.setE2EKeyForHost("fresh:9150", "739512"));  // also when nothing is stored
  EXPECT_FALSE(keys_.e2eHostHasOwnKey("fresh"));
  EXPECT_TRUE(keys_.setE2EKeyForHost("fresh:9150", "FRESH-KEY"));
  EXPECT_EQ(keys_.e2eKeyForHost("fresh"), "FRESH-KEY");

  // With a default key of the user's own, a host left on the shipped key is saved with it on
  // purpose: it keeps it, and its own entry, whatever the default.
  keys_.saveE2EKeyForHost("", "MY-DEFAULT");
  keys_.saveE2EKeyForHost("desk", "739512");
  EXPECT_TRUE(keys_.e2eHostHasOwnKey("desk"));
  EXPECT_EQ(keys_.e2eKeyForHost("desk"), "739512");
  EXPECT_EQ(keys_.e2eKeyForHost("other"), "MY-DEFAULT");
  EXPECT_FALSE(keys_.setE2EKeyForHost("other:9150", "MY-DEFAULT")) << "the default it gets already: no copy";
  EXPECT_FALSE(keys_.e2eHostHasOwnKey("other"));
  EXPECT_EQ(storedKeys().at("desk"), "739512");
  EXPECT_EQ(readPrefsFile().find("739512"), std::string::npos) << "keys stay out of the preference file";

  // As the user's own default the built-in key is no default at all: it clears it.
  keys_.saveE2EKeyForHost("", "739512");
  EXPECT_EQ(store_->readPrefsRaw().e2ePin, "");
  EXPECT_EQ(keys_.e2eKeyForHost("other"), "739512");
}

TEST_F(KeyStoreTest, KeyOriginSentences) {
  // The sentence follows the same order as the lookup, and names the host without port 9150.
  EXPECT_EQ(keys_.keyOriginFor("10.0.0.5:9150"),
            "using the BUILT-IN public key, because neither this machine nor your default has one set. A host that was "
            "given a key will refuse this.");
  keys_.saveE2EKeyForHost("", "271828");
  EXPECT_EQ(keys_.keyOriginFor("10.0.0.5:9150"),
            "using YOUR DEFAULT key, because nothing is saved for 10.0.0.5 — 6 digits. If this machine has its own "
            "key, save it against the address.");
  keys_.saveE2EKeyForHost("10.0.0.5", "ABCD-EFGH-JKMN-PQRS");
  EXPECT_EQ(keys_.keyOriginFor("10.0.0.5:9150"),
            "using the key saved for 10.0.0.5 (not the default) — 19 characters");
}

TEST_F(KeyStoreTest, LoadsOnceAndAPublishedSnapshotWins) {
  credentials_->setItem(R"({"e2eKeys":{"desk":"STORED"},"e2ePin":"PIN-1"})");
  EXPECT_EQ(keys_.e2eKeyForHost("desk"), "STORED");
  credentials_->setItem(R"({"e2eKeys":{"desk":"CHANGED BEHIND OUR BACK"}})");
  EXPECT_EQ(keys_.e2eKeyForHost("desk"), "STORED");  // the snapshot, not the item
  EXPECT_EQ(keys_.e2eKeys()->def, "PIN-1");

  // A second store that has not loaded yet: the item still holds another key for "desk", but the
  // published map is used instead.
  KeyStore published(*store_, "739512");
  published.publishE2EKeys({{"desk", "PUBLISHED"}}, "");
  EXPECT_EQ(published.e2eKeyForHost("desk"), "PUBLISHED");
}

}  // namespace
}  // namespace viewerapp
