// The recent-host book and path memory, and a session's grant and resume tokens and keys.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "viewerapp/session/recent_hosts.h"

namespace viewerapp::testing_support {
namespace {

// The address doubles as the name, so a case varies only lastSeen and fav. A lastSeen of 0 marks
// an entry that was never connected to.
BookEntry seen(std::string addr, int64_t lastSeen, bool fav = false) {
  BookEntry out = entry(addr, addr);
  out.lastSeen = lastSeen;
  out.fav = fav;
  return out;
}

// Keeps the book's order, so comparing the result checks the order of the entries as well as which
// ones survived.
std::vector<std::string> addrs(const std::vector<BookEntry>& book) {
  std::vector<std::string> out;
  for (const auto& e : book) out.push_back(e.addr);
  return out;
}

// The limit counts only entries that are not favourites. In the third case keep is 1: "f" and "g"
// stay as favourites, "a" (5) beats "b" (1) for the one place, and the result keeps book order: f,
// a, g.
TEST(PruneRecent, KeepsFavouritesAndTheMostRecentInBookOrder) {
  const struct {
    const char* name;
    std::vector<BookEntry> book;
    size_t keep;
    std::vector<std::string> kept;
  } cases[] = {
      {"at the limit nothing goes", {seen("a", 1), seen("b", 2)}, 2, {"a", "b"}},
      {"the oldest goes, order stays", {seen("a", 5), seen("b", 1), seen("c", 9)}, 2, {"a", "c"}},
      {"favourites stay however old", {seen("f", 0, true), seen("a", 5), seen("b", 1), seen("g", 0, true)}, 1,
       {"f", "a", "g"}},
      {"equal times: the earlier in the book stays", {seen("a", 3), seen("b", 3), seen("c", 3)}, 2, {"a", "b"}},
      {"never seen goes first", {seen("path-only", 0), seen("a", 1), seen("b", 2)}, 2, {"a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(addrs(pruneRecent(c.book, c.keep)), c.kept) << c.name;

  // The hosts h0 to h20 carry lastSeen 100 to 120, one more than the limit of 20. The favourite
  // has the lowest time of all, 1, so it survives only by being exempt. It goes in at index 3 and
  // ends at index 2, because h0 before it is dropped.
  std::vector<BookEntry> book;
  for (int i = 0; i < 21; ++i) book.push_back(seen("h" + std::to_string(i), 100 + i, false));
  book.insert(book.begin() + 3, seen("fav", 1, true));
  const auto pruned = pruneRecent(book, kRecentKeep);
  ASSERT_EQ(pruned.size(), 21u) << "20 plus the favourite";
  EXPECT_EQ(pruned[0].addr, "h1") << "h0 had the oldest lastSeen";
  EXPECT_EQ(pruned[2].addr, "fav");
}

using RecentHostsTest = SessionTest;

TEST_F(RecentHostsTest, RememberHostNamesOnceAndStampsEveryConnection) {
  auto app = makeApp("10.0.0.7");
  app->rememberHost();
  ASSERT_EQ(store_->readPrefsRaw().book.size(), 1u);
  EXPECT_EQ(store_->readPrefsRaw().book[0].name, "10.0.0.7") << "no remote name yet";
  // The session's own copy has to match the stored book right after the save, without a reload.
  EXPECT_EQ(app->prefsCopy().book, store_->readPrefsRaw().book);

  wire::Msg info = msg("hostinfo");
  info.Name = "Front desk";
  app->onCtrl(info);
  app->rememberHost();
  EXPECT_EQ(store_->readPrefsRaw().book[0].name, "Front desk");
  // The address served as a placeholder, so the first name the host sent could replace it. This
  // second name must not, since the entry now holds a real one.
  info.Name = "Back office";
  app->onCtrl(info);
  app->rememberHost();
  const auto book = store_->readPrefsRaw().book;
  ASSERT_EQ(book.size(), 1u);
  EXPECT_EQ(book[0].name, "Front desk") << "a real name is never overwritten";
  EXPECT_GT(book[0].lastSeen, 0);
  // The entry is stored under the bare address, yet a lookup that spells out port 9150 must find
  // it.
  EXPECT_EQ(store_->hostNickname("10.0.0.7:9150"), "Front desk");
}

TEST_F(RecentHostsTest, TheTwentyFirstHostDropsTheOldest) {
  std::vector<BookEntry> book;
  for (int i = 0; i < 20; ++i) book.push_back(seen("10.0.1." + std::to_string(i), 1000 + i));
  book.push_back(seen("10.9.9.9", 1, true));
  ASSERT_TRUE(store_->savePrefsField([&](Prefs& p) { p.book = book; }));
  auto app = makeApp("10.0.2.1");
  app->rememberHost();
  const auto stored = store_->readPrefsRaw().book;
  ASSERT_EQ(stored.size(), 21u);
  EXPECT_EQ(stored.front().addr, "10.0.1.1") << "10.0.1.0 was the oldest";
  EXPECT_EQ(stored.back().addr, "10.0.2.1");
  EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [](const BookEntry& e) { return e.addr == "10.9.9.9"; }));
}

TEST_F(RecentHostsTest, PathMemory) {
  auto app = makeApp("1234567890");
  const struct {
    const char* name;
    std::string kind;
    std::string stored;  // the entry's lastPath afterwards
    // The steps run in order on one store, so each starts from what the one before left. The third
    // makes the entry that the later ones change, and the last empties its path but keeps the
    // entry.
    size_t entries;
  } steps[] = {
      {"an unremembered kind for a new target writes nothing", "reverse (LAN)", "", 0},
      {"an empty kind for a new target writes nothing", "", "", 0},
      {"a peer-to-peer kind makes the entry", "reverse", "reverse", 1},
      {"the same kind again", "reverse", "reverse", 1},
      {"a direct kind replaces it", "LAN", "LAN", 1},
      {"an unremembered kind clears it", "birthday-punch (LAN)", "", 1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    app->rememberPath("1234567890", step.kind);
    const auto book = store_->readPrefsRaw().book;
    ASSERT_EQ(book.size(), step.entries);
    if (!book.empty()) {
      EXPECT_EQ(book[0].lastPath, step.stored);
      EXPECT_EQ(book[0].name, "1234567890");
      // Remembering a path is not a connection, so the time stays 0 and such an entry is among the
      // first to go when the book is pruned.
      EXPECT_EQ(book[0].lastSeen, 0);
    }
    EXPECT_EQ(app->recalledPath("1234567890"), step.stored) << "its own change is seen at once";
  }
  // An empty target is ignored, so the count stays at the one entry made above.
  app->rememberPath("", "LAN");
  EXPECT_EQ(store_->readPrefsRaw().book.size(), 1u);
  EXPECT_EQ(app->recalledPath("123 456 7890"), "") << "targets compare exactly";

  // Another session keeps its older copy until it changes the book itself.
  auto other = makeApp("5555555555");
  app->rememberPath("1234567890", "hole-punch");
  EXPECT_EQ(other->recalledPath("1234567890"), "");
  // Saving its own path also brings in what the first session stored meanwhile. A save that wrote
  // back the older copy would lose that entry.
  other->rememberPath("5555555555", "IPv6");
  EXPECT_EQ(other->recalledPath("1234567890"), "hole-punch");
}

TEST_F(RecentHostsTest, GrantAndResumeTokensFollowTheHost) {
  auto app = makeApp("123 456 7890");
  // An empty grant token is ignored.
  app->rememberGrantToken("");
  EXPECT_EQ(app->grantToken(), "");
  app->rememberGrantToken("g-42");
  ASSERT_TRUE(store_->waitForSaves(20s)) << "grants are saved in the background";
  // The session was opened with blanks in the ID, but the token is stored under the ID without
  // them, which is how the second session finds it.
  EXPECT_EQ(store_->readPrefsRaw().grants, (TextMap{{"1234567890", "g-42"}}));
  auto same = makeApp("1234567890");
  EXPECT_EQ(same->grantToken(), "g-42") << "one ID with or without blanks";
  // The store hands the token back although the file's text lacks it, so only a search of the raw
  // text can show this.
  EXPECT_TRUE(readPrefsFile().find("g-42") == std::string::npos) << "secrets stay out of the file";

  app->rememberResumeToken("r-1");
  EXPECT_EQ(app->resumeToken(), "r-1");
  // An empty token does not clear the one held; the earlier token stays.
  app->rememberResumeToken("");
  EXPECT_EQ(app->resumeToken(), "r-1");
}

TEST_F(RecentHostsTest, ThePerTargetResetForgetsTheResumeToken) {
  auto app = makeApp("10.0.0.5", 9150);
  app->rememberResumeToken("r-for-10.0.0.5");
  EXPECT_EQ(app->resumeToken(), "r-for-10.0.0.5");
  KeyedPipe other;
  app->setState(kStateConnecting, "");
  ASSERT_TRUE(app->startSession(other.link));  // the per-target reset runs for the first target
  EXPECT_EQ(app->resumeToken(), "") << "the reset for a new target forgets it";
  EXPECT_TRUE(calls_->has("files resetForNewTarget"));
  EXPECT_TRUE(calls_->has("side resetForNewTarget"));
}

// Two hosts behind one address, on the default port and another: each has its own book entry
// and name, and a grant token or resume token of one is never presented to the other.
TEST_F(RecentHostsTest, TwoHostsBehindOneAddressKeepTheirNamesAndTokensApart) {
  auto front = makeApp("10.0.0.5", 9150);
  auto back = makeApp("10.0.0.5", 9151);
  const std::pair<App*, const char*> named[] = {{front.get(), "Front desk"}, {back.get(), "Back office"}};
  for (const auto& [app, name] : named) {
    wire::Msg info = msg("hostinfo");
    info.Name = name;
    app->onCtrl(info);
    app->rememberHost();
  }
  const auto book = store_->readPrefsRaw().book;
  // The default port is left out of the key and any other is kept, so the two hosts get separate
  // entries, in the order they were remembered.
  ASSERT_EQ(addrs(book), (std::vector<std::string>{"10.0.0.5", "10.0.0.5:9151"}));
  EXPECT_EQ(book[0].name, "Front desk");
  EXPECT_EQ(book[1].name, "Back office");
  EXPECT_EQ(back->targetName(), "10.0.0.5:9151");
  EXPECT_EQ(store_->hostNickname(back->targetName()), "Back office");
  EXPECT_EQ(store_->hostNickname(front->targetName()), "Front desk");

  front->rememberGrantToken("g-front");
  ASSERT_TRUE(store_->waitForSaves(20s)) << "grants are saved in the background";
  EXPECT_EQ(front->grantToken(), "g-front");
  EXPECT_EQ(back->grantToken(), "");
  EXPECT_EQ(store_->readPrefsRaw().grants, (TextMap{{"10.0.0.5", "g-front"}}));
  // The session made before the grant was saved could lack it merely because its copy is older. A
  // fresh one shows that the stored token does not match port 9151 either.
  auto backAgain = makeApp("10.0.0.5", 9151);
  EXPECT_EQ(backAgain->grantToken(), "");

  back->rememberResumeToken("r-back");
  // Changing the target this way only hides the token: it is back once the target is port 9151
  // again. The reset when a session starts for a new target forgets it instead.
  back->applyTargetText("10.0.0.5:9150", TargetPrefs::Keep);
  EXPECT_EQ(back->resumeToken(), "") << "a resume token is the port's it came from";
  back->applyTargetText("10.0.0.5:9151", TargetPrefs::Keep);
  EXPECT_EQ(back->resumeToken(), "r-back");
}

TEST_F(RecentHostsTest, KeysGivenFromOutsideAndSaved) {
  auto app = makeApp("10.0.0.5");
  EXPECT_EQ(app->e2eKeyForHost("10.0.0.5"), base::build::kBuiltinE2EKey);
  // Keys are set here with the default port and read without it, so both spellings must lead to
  // the same entry.
  app->setE2EKeyForHost("10.0.0.5:9150", base::build::kBuiltinE2EKey);
  EXPECT_FALSE(app->e2eHostHasOwnKey("10.0.0.5")) << "the built-in key is never stored";
  app->setE2EKeyForHost("10.0.0.5:9150", "s3cret-key");
  EXPECT_EQ(app->e2eKeyForHost("10.0.0.5"), "s3cret-key");
  EXPECT_EQ(app->e2eKeyForHost("10.0.0.5:9151"), base::build::kBuiltinE2EKey) << "another port is another machine";
  EXPECT_EQ(app->prefsCopy().e2eKeys, (TextMap{{"10.0.0.5", "s3cret-key"}}));
  // Saving an empty key removes the entry, so the host falls back to the built-in key.
  app->saveE2EKeyForHost("10.0.0.5", "");
  EXPECT_TRUE(app->prefsCopy().e2eKeys.empty());
  // A match at position 0 means the text starts with these words; what follows them is left open.
  EXPECT_EQ(app->keyOriginFor("10.0.0.5").rfind("using the BUILT-IN public key", 0), 0u);
}

}  // namespace
}  // namespace viewerapp::testing_support
