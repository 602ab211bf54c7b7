/*
 * Checks how stored preferences turn into the values the viewer uses: UI scale, language, menu
 * docks, quiet log, theme, host nicknames and the address key. The store tests write JSON to the
 * fixture's temporary file or call setters, then compare the effective value with what the file
 * holds. Setters save in the background, so saved() has to succeed before the file is read back.
 * The fixture's store is built before a test writes its JSON, so the tests rely on it reading the
 * file at first use.
 */
#include <filesystem>

#include "uitext/uitext.h"
#include "viewerapp/session/prefs_fixture.h"

namespace viewerapp {
namespace {

namespace fs = std::filesystem;
using testing_support::PrefsTest;
using testing_support::entry;

// Effective scales are held within 1 to 1.6, while a stored 0 means automatic and counts as 1.
TEST_F(PrefsTest, UIScaleClamps) {
  struct Case {
    const char* stored;
    double effective;
    bool automatic;
  } cases[] = {{"0.5", 1, false}, {"2", 1.6, false}, {"0", 1, true}, {"1.3", 1.3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    writePrefsFile(std::string(R"({"uiScale":)") + c.stored + "}");
    auto store = makeStore();  // loaded once per store, so a fresh one per case
    EXPECT_DOUBLE_EQ(store->currentUIScale(), c.effective);
    EXPECT_EQ(store->uiScaleAuto(), c.automatic);
  }
  // The limit applies when the scale is read, not when it is saved: 2 stays 2 in the file and
  // yields 1.6.
  store_->setUIScale(2);
  EXPECT_DOUBLE_EQ(store_->currentUIScale(), 1.6);
  ASSERT_TRUE(saved(*store_));
  EXPECT_DOUBLE_EQ(store_->readPrefsRaw().uiScale, 2) << "stored as given";
  store_->setUIScale(0);
  EXPECT_TRUE(store_->uiScaleAuto());
}

TEST_F(PrefsTest, LanguageIsValidated) {
  writePrefsFile(R"({"lang":"xx"})");
  EXPECT_EQ(store_->currentLang(), "en");
  EXPECT_EQ(uitext::Current(), "en");

  writePrefsFile(R"({"lang":"mk"})");
  auto store = makeStore();
  EXPECT_EQ(store->currentLang(), "mk");
  EXPECT_EQ(uitext::Current(), "mk");

  // An unknown code falls back to "en" in both the file and the process; the earlier "mk" is not
  // kept.
  store->setLang("zz");
  ASSERT_TRUE(saved(*store));
  EXPECT_EQ(store->readPrefsRaw().lang, "en");
  EXPECT_EQ(uitext::Current(), "en");

  // A choice made before the first read is not undone by that read.
  writePrefsFile(R"({"lang":"da"})");
  auto fresh = makeStore();
  fresh->setLang("sv");
  EXPECT_EQ(fresh->currentLang(), "sv");
  ASSERT_TRUE(saved(*fresh));
  EXPECT_EQ(fresh->readPrefsRaw().lang, "sv");
}

TEST_F(PrefsTest, MenuDocks) {
  using D = DockMode;
  writePrefsFile(R"({"menuDock":"bar"})");
  // The old single value reaches the first of the five menus only; the others stay Auto.
  EXPECT_EQ(store_->currentMenuDocks(), (std::array<D, 5>{D::Bar, D::Auto, D::Auto, D::Auto, D::Auto}));

  store_->setMenuDock(1, D::Side);
  ASSERT_TRUE(saved(*store_));
  // "menuDocks" exists now, so the old single value is ignored.
  EXPECT_EQ(store_->currentMenuDocks(), (std::array<D, 5>{D::Auto, D::Side, D::Auto, D::Auto, D::Auto}));
  // 7 is no DockMode value and is stored as "auto". Menus never set get no key in the file.
  store_->setMenuDock(4, static_cast<D>(7));
  ASSERT_TRUE(saved(*store_));
  EXPECT_EQ(store_->readPrefsRaw().menuDocks, (TextMap{{"drive", "auto"}, {"files", "side"}}));

  // With the file gone, a save would create it again, so its absence shows that neither call
  // wrote.
  fs::remove(path());
  store_->setMenuDock(5, D::Bar);
  store_->setMenuDock(-1, D::Bar);
  ASSERT_TRUE(saved(*store_));
  EXPECT_FALSE(fs::exists(path())) << "an index outside 0..4 does not touch the file";
}

TEST_F(PrefsTest, QuietLogAndRailSwitches) {
  writePrefsFile(R"({"quietLog":true})");
  store_->ApplyQuietLogPref();
  store_->setQuietLog(false);
  EXPECT_EQ(quietCalls_, (std::vector<bool>{true, false})) << "switched at once";
  ASSERT_TRUE(saved(*store_));
  EXPECT_FALSE(store_->readPrefsRaw().quietLog);

  // A rail or language change made while a session is open survives its later whole-copy save.
  const Prefs sessionCopy = store_->loadPrefs();
  store_->setRailFolded(true);
  store_->setLang("es");
  ASSERT_TRUE(saved(*store_));
  // This copy predates both setters, so writing it back unmerged would undo them.
  ASSERT_TRUE(store_->saveWholeCopy(sessionCopy, sessionCopy));
  EXPECT_TRUE(store_->readPrefsRaw().railFolded);
  EXPECT_EQ(store_->readPrefsRaw().lang, "es");
}

// "homeDark" wins over "dark" and its key matches in either case; a value that is not a boolean,
// or broken JSON, gives no theme.
TEST_F(PrefsTest, LegacyTheme) {
  struct Case {
    const char* file;
    std::optional<int> want;
  } cases[] = {
      {nullptr, std::nullopt},
      {R"({})", std::nullopt},
      {R"({"dark":true})", kThemeDark},
      {R"({"dark":false})", kThemeLight},
      {R"({"homeDark":false,"dark":true})", kThemeLight},
      {R"({"HomeDark":true,"dark":false})", kThemeDark},
      {R"({"dark":"yes"})", std::nullopt},
      {R"({"dark":true)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    fs::remove(path());
    if (c.file) writePrefsFile(c.file);
    // One store serves every case, so the theme must be read from the file at each call.
    EXPECT_EQ(store_->legacyViewerTheme(), c.want);
  }
}

TEST_F(PrefsTest, HostNicknamesFromTheBook) {
  ASSERT_TRUE(store_->savePrefsField([](Prefs& p) {
    p.book = {entry("1234567890", "Office"), entry("nas.local", "NAS.LOCAL"), entry("10.0.0.5", "Printer"),
              entry("10.0.0.5:9151", "Scanner"), entry("empty", "")};
  }));
  EXPECT_EQ(store_->hostNickname("1234567890"), "Office");
  EXPECT_EQ(store_->hostNickname(" 10.0.0.5:9150 "), "Printer");
  EXPECT_EQ(store_->hostNickname("10.0.0.5"), "Printer");
  // Another host behind the same address has a name of its own, or none: never the printer's.
  EXPECT_EQ(store_->hostNickname("10.0.0.5:9151"), "Scanner");
  EXPECT_EQ(store_->hostNickname("10.0.0.5:9152"), "");
  EXPECT_EQ(store_->hostNickname("nas.local"), "") << "a name equal to the address is no nickname";
  EXPECT_EQ(store_->hostNickname("empty"), "");

  // Saving a changed book leaves cached names alone, so dropBookNameCache() must follow for the
  // new name to show.
  ASSERT_TRUE(store_->savePrefsField([](Prefs& p) { p.book = {entry("1234567890", "Home")}; }));
  EXPECT_EQ(store_->hostNickname("1234567890"), "Office") << "cached until dropped";
  store_->dropBookNameCache();
  EXPECT_EQ(store_->hostNickname("1234567890"), "Home");
}

// Outer spaces, letter case, an empty port and port 9150 make no difference to the key. Another
// port stays, and an IPv6 address then keeps its brackets.
TEST(AddrKey, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {" Host.Example:9150 ", "host.example"}, {"Host.Example", "host.example"}, {"[FE80::1]:9150", "fe80::1"},
      {"[FE80::1]:80", "[fe80::1]:80"},        {"Host.Example:9151", "host.example:9151"},
      {"::1", "::1"},                          {"1234567890", "1234567890"},      {"123 456 7890", "123 456 7890"},
      {"host:", "host"},                       {"[::1]", "::1"},
  };
  for (const auto& c : cases) EXPECT_EQ(addrKey(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace viewerapp
