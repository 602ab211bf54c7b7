// The home shell: construction (editors, theme, language), the frame order (snapshot, input,
// background, rail and page, toast), the page guard and clamp, the choice between the scrolling
// and the non-scrolling Connect layout, the colour sets per theme mode and the theme switch.
#include <algorithm>
#include <fstream>
#include <thread>

#include "home_page_fixture.h"
#include "base/stored_file.h"
#include "base/syserror.h"
#include "theme/mode.h"
#include "uitext/uitext.h"
#include "viewerapp/home/home_prefs.h"

namespace viewerapp::home_page_testing {
namespace {

TEST_F(HomePageTest, EditorsHaveTheirKindsMasksAndCharacters) {
  zvnHome& home = makeHome();
  struct Case {
    const char* name;
    zvnInput* field;
    inputKind kind;
    bool submit;
    std::string_view mask, filter;
  };
  const std::string_view bullet = "\xE2\x80\xA2";
  const Case cases[] = {
      {"target", &home.targetEd, kInputAddress, true, "", kAddressCharacters},
      {"key", &home.keyEd, kInputSecret, false, bullet, ""},
      {"pin", &home.pinEd, kInputSecret, false, bullet, ""},
      {"host key", &home.hostKeyEd, kInputSecret, false, bullet, ""},
      {"host chat", &home.hostChatEd, kInputSubmit, true, "", ""},
      {"key name", &home.compNameEd, kInputPlain, false, "", ""},
      {"key number", &home.compPinEd, kInputDigits, false, "", "0123456789"},
      {"e-mail", &home.acctEmailEd, kInputPlain, false, "", ""},
      {"password", &home.acctPassEd, kInputSecret, false, bullet, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.field->kind, c.kind);
    EXPECT_EQ(c.field->editor.options().submit, c.submit);
    EXPECT_EQ(c.field->editor.options().mask, c.mask);
    EXPECT_EQ(c.field->editor.options().filter, c.filter);
  }
  EXPECT_TRUE(home.compPinEd.numericHint());
  EXPECT_EQ(home.section, kSectionConnect);
  EXPECT_EQ(home.lastSection, -1);
  EXPECT_EQ(home.chatSeen, -1);
  EXPECT_EQ(languageLoads_.load(), 1) << "the stored language is applied once when the home is made";
}

TEST_F(HomePageTest, TheTargetFieldTakesHostNamesAndDropsWhatNoTargetHolds) {
  zvnHome& home = makeHome();
  frame();
  clickOn(home.targetEd.editor.tag());
  settle();
  ASSERT_TRUE(home.targetEd.editor.focused());
  home.targetEd.editor.setText("");
  settle();
  ASSERT_TRUE(home.targetEd.editor.focused());
  harness().type("Desk-7.lan:9200;\xC3\xA9");
  settle();
  EXPECT_EQ(home.targetEd.editor.text(), "Desk-7.lan:9200");
}

TEST_F(HomePageTest, FirstFrameFillsTheConnectFieldsOnceFromThePreferences) {
  zvnHomePrefs prefs;
  prefs.LastTarget = "123 456 7890";
  prefs.E2EKey = "";  // a blank stored key shows the built-in one
  ASSERT_TRUE(saveZVNHomePrefs(prefs, options().services.prefsFile));
  zvnHome& home = makeHome();
  frame();
  EXPECT_EQ(home.targetEd.editor.text(), "123 456 7890");
  EXPECT_EQ(home.keyEd.editor.text(), "739512");
  home.targetEd.editor.setText("10.0.0.9");
  frame();
  EXPECT_EQ(home.targetEd.editor.text(), "10.0.0.9") << "later frames never overwrite what was typed";
}

// The key field starts with the remembered key, or the built-in one, as dots. A person who clicks
// it and types a key replaces what is there, as they would expect of a field that looks filled in;
// later clicks edit normally.
TEST_F(HomePageTest, AKeyTypedIntoTheFilledKeyFieldReplacesIt) {
  zvnHome& home = makeHome();
  frame();
  ASSERT_EQ(home.keyEd.editor.text(), "739512");
  clickOn(home.keyEd.editor.tag());
  harness().type("2468");
  settle();
  harness().type("10");
  settle();
  EXPECT_EQ(home.keyEd.editor.text(), "246810");

  clickOn(home.targetEd.editor.tag());
  settle();
  ASSERT_FALSE(home.keyEd.editor.focused());
  clickOn(home.keyEd.editor.tag());
  settle();
  harness().type("9");
  settle();
  EXPECT_EQ(home.keyEd.editor.text(), "2468109") << "only the filled-in key is replaced at once";
}

TEST_F(HomePageTest, BackgroundFirstThenRailAndPageThenToast) {
  zvnHome& home = makeHome();
  home.applyTheme(theme::Mode::Sunrise);
  frame();
  const auto all = drawn();
  ASSERT_FALSE(all.empty());
  // 1. The page background over the whole window before anything else.
  EXPECT_EQ(all.front().kind, OpKind::FillRect);
  EXPECT_EQ(all.front().rect, gx::RectF::ofSize(1040, 680));
  EXPECT_EQ(all.front().color, hex(0xf4f7fa));
  // 2. The rail: exactly 238 dp, the full height, in rail background.
  const auto rail = std::find_if(all.begin(), all.end(), [](const testsupport::Drawn& d) {
    return d.kind == OpKind::FillRect && d.color == hex(0x0b2238);
  });
  ASSERT_NE(rail, all.end());
  EXPECT_EQ(rail->rect, gx::RectF::ofSize(238, 680));
  // 3. The page inset 25 dp from the top and 30 dp from the rail: the heading's kicker.
  const auto kicker = textOp("SECURE REMOTE VIEWER");
  ASSERT_TRUE(kicker);
  EXPECT_FLOAT_EQ(kicker->rect.min.x, 238 + 30);
  EXPECT_FLOAT_EQ(kicker->rect.min.y, 25);
  // 4. The toast last, over everything.
  const auto texts = testsupport::ofKind(drawn(), OpKind::Text);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().text, "Now serving Sunrise");
}

TEST_F(HomePageTest, InputActsBeforeTheSameFrameDraws) {
  zvnHome& home = makeHome();
  frame();
  clickOn(&home.settingsNav);
  frame();  // the click is handled in this frame, before the rail and the page are drawn
  EXPECT_EQ(home.section, kSectionSettings);
  EXPECT_TRUE(shows("Security & access"));
  EXPECT_FALSE(shows("SECURE REMOTE VIEWER"));
}

TEST_F(HomePageTest, TheRailAndInsetsScaleWithTheMetric) {
  harness_ = std::make_unique<gx::Harness>(
      gx::Harness::Options{.size = {2080, 1360}, .metric = {.pxPerDp = 2, .pxPerSp = 2}});
  makeHome().applyTheme(theme::Mode::Sunrise);  // a light page beside the dark rail
  frame();
  const auto all = drawn();
  const auto rail = std::find_if(all.begin(), all.end(), [](const testsupport::Drawn& d) {
    return d.kind == OpKind::FillRect && d.color == hex(0x0b2238) && d.rect.min.x == 0 && d.rect.h() > 1000;
  });
  ASSERT_NE(rail, all.end());
  EXPECT_EQ(rail->rect.w(), 476);
  const auto kicker = textOp("SECURE REMOTE VIEWER");
  ASSERT_TRUE(kicker);
  EXPECT_FLOAT_EQ(kicker->rect.min.x, 476 + 60);
  EXPECT_FLOAT_EQ(kicker->rect.min.y, 50);
}

TEST_F(HomePageTest, SectionsOutsideTheRangeFallBackToConnect) {
  zvnHome& home = makeHome();
  home.section = 7;
  frame();
  EXPECT_EQ(home.section, kSectionConnect);
  EXPECT_TRUE(shows("Support without boundaries."));
  frame();
  EXPECT_EQ(home.section, kSectionConnect);
  home.section = -2;
  frame();
  EXPECT_EQ(home.section, kSectionConnect);
}

TEST_F(HomePageTest, WithoutTheHostProgramOnlyConnectIsOffered) {
  hostFound_ = false;
  zvnHome& home = makeHome();
  home.section = kSectionSettings;
  frame();
  EXPECT_EQ(home.section, kSectionConnect) << "reset in the very next frame";
  home.section = kSectionShare;
  frame();
  EXPECT_EQ(home.section, kSectionConnect);
  EXPECT_FALSE(shows("Share this device"));
  EXPECT_FALSE(shows("Settings"));
  EXPECT_FALSE(areaOf(&home.shareNav));
  EXPECT_FALSE(areaOf(&home.settingsNav));
}

TEST_F(HomePageTest, ChangingPagesScrollsTheNewPageToTheTop) {
  size_ = {1040, 440};  // the whole rail shows; the Connect page does not
  zvnHome& home = makeHome();
  frame();
  frame();
  harness().scroll({700, 150}, {0, 120});
  frame();
  frame();
  ASSERT_GT(home.homeList.list.position.scrolled, 0) << "the Connect page scrolled";
  clickOn(&home.settingsNav);
  frame();
  clickOn(&home.connectNav);
  frame();
  EXPECT_EQ(home.homeList.list.position.first, 0);
  EXPECT_EQ(home.homeList.list.position.offset, 0);
}

// The scrolling page is a list, whose area takes the wheel; the non-scrolling layout has none.
// Whether the page itself scrolls: a scroll area as wide as the page (the lower cards' own lists
// of the fill layout are half as wide).
bool scrollingPage(gx::Harness& h, int pageW) {
  return std::any_of(h.areas().begin(), h.areas().end(),
                     [pageW](const gx::HitArea& a) { return a.scroll && a.rect.w() >= float(pageW); });
}

TEST_F(HomePageTest, TheFillLayoutNeedsARecentAnd720By560DpInsideTheInsets) {
  struct Case {
    int recents;
    int pageW, pageH;  // inside the page insets
    bool fill;
  };
  const Case cases[] = {
      {1, 720, 560, true}, {1, 719, 560, false}, {1, 720, 559, false}, {0, 2000, 1400, false}, {3, 900, 700, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.recents << " recents, " << c.pageW << "x" << c.pageH);
    zvnHomePrefs prefs;
    for (int i = 0; i < c.recents; ++i) prefs.Recents.push_back(recentOf("10.0.0." + std::to_string(i + 1)));
    ASSERT_TRUE(saveZVNHomePrefs(prefs, options().services.prefsFile));
    home_.reset();
    harness_.reset();
    size_ = {238 + 30 + c.pageW + 30, 25 + c.pageH + 24};
    makeHome();
    frame();
    frame();
    EXPECT_EQ(!scrollingPage(harness(), c.pageW), c.fill);
    EXPECT_FALSE(home_->fillPair) << "only set while the fill layout draws";
  }
}

struct ModeColours {
  theme::Mode mode;
  theme::Appearance system;
  uint32_t page, rail, card, text, railText, hoverFill, hoverText, hoverBorder;
  uint32_t railGold, pageGold;
};

TEST_F(HomePageTest, EachModeFillsItsColourSet) {
  constexpr uint32_t yellow = 0xffd300, amber = 0x9c6208;
  const ModeColours cases[] = {
      {theme::Mode::Nightshine, theme::Appearance::Light, 0x0b2238, 0x0b2238, 0x102d48, 0xe8e9ee, 0xe8e9ee, 0x24415c,
       0xe8e9ee, 0x3c607b, yellow, yellow},
      {theme::Mode::Sunshine, theme::Appearance::Dark, 0xf4f7fa, 0xf4f7fa, 0xffffff, 0x102a43, 0x102a43, 0xe8f5fb,
       0x1096d7, 0xb9ddee, amber, amber},
      {theme::Mode::Sunrise, theme::Appearance::Dark, 0xf4f7fa, 0x0b2238, 0xffffff, 0x102a43, 0xe8e9ee, 0xe8f5fb,
       0x1096d7, 0xb9ddee, yellow, amber},
      {theme::Mode::System, theme::Appearance::Dark, 0x0b2238, 0x0b2238, 0x102d48, 0xe8e9ee, 0xe8e9ee, 0x24415c,
       0xe8e9ee, 0x3c607b, yellow, yellow},
      {theme::Mode::System, theme::Appearance::Light, 0xf4f7fa, 0xf4f7fa, 0xffffff, 0x102a43, 0x102a43, 0xe8f5fb,
       0x1096d7, 0xb9ddee, amber, amber},
  };
  for (const ModeColours& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << ", system " << int(c.system));
    home_.reset();
    harness_.reset();
    theme::ThemeOptions themeOptions;
    themeOptions.dataPath = [dir = temp_.path()](std::string_view name) { return dir + "/" + std::string(name); };
    themeOptions.probe = [system = c.system] { return system; };
    theme_ = std::make_unique<theme::ThemeState>(themeOptions);
    theme_->Set(c.mode);
    zvnHome& home = makeHome();
    const HomeColors& h = homeColors;
    EXPECT_EQ(toGx(h.background), hex(c.page));
    EXPECT_EQ(toGx(h.railBackground), hex(c.rail));
    EXPECT_EQ(toGx(h.card), hex(c.card));
    EXPECT_EQ(toGx(h.text), hex(c.text));
    EXPECT_EQ(toGx(h.railText), hex(c.railText));
    EXPECT_EQ(toGx(h.accent), hex(0x1096d7));
    EXPECT_EQ(toGx(h.deepAccent), hex(0x0b6f9f));
    EXPECT_EQ(toGx(h.hoverFill), hex(c.hoverFill));
    EXPECT_EQ(toGx(h.hoverText), hex(c.hoverText));
    EXPECT_EQ(toGx(h.hoverBorder), hex(c.hoverBorder));
    EXPECT_EQ(toGx(h.railGold), hex(c.railGold));
    EXPECT_EQ(toGx(h.gold), hex(c.pageGold));
    // The text theme: panel background, page text, accent as contrast.
    EXPECT_EQ(home.th.palette.background, hex(c.card));
    EXPECT_EQ(home.th.palette.foreground, hex(c.text));
    EXPECT_EQ(home.th.palette.contrastBackground, hex(0x1096d7));
    EXPECT_EQ(home.th.typeface, "ZVN Sans");
    frame();
    const auto all = drawn();
    EXPECT_EQ(all.front().color, hex(c.page)) << "the page background as drawn";
  }
}

TEST_F(HomePageTest, TheOlderPreferenceFlagsChooseTheFirstMode) {
  legacyTheme_ = 1;  // the light flag;  // no theme.json yet
  makeHome();
  EXPECT_EQ(theme_->Current(), theme::Mode::Sunshine);
  EXPECT_EQ(toGx(homeColors.background), hex(0xf4f7fa));
}

TEST_F(HomePageTest, ApplyThemeStoresAnnouncesAndRecolours) {
  zvnHome& home = makeHome();
  struct English {
    ~English() { uitext::Set("en"); }
  } restore;
  uitext::Set("sv");  // the announcement stays English
  struct Case {
    theme::Mode mode;
    const char* toast;
    uint32_t page;
  };
  const Case cases[] = {
      {theme::Mode::Sunrise, "Now serving Sunrise", 0xf4f7fa},
      {theme::Mode::System, "Now following the system", 0x0b2238},
      {theme::Mode::Sunshine, "Now serving Sunshine", 0xf4f7fa},
      {theme::Mode::Nightshine, "Now serving Nightshine", 0x0b2238},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toast);
    const uint64_t revision = theme_->Revision();
    home.applyTheme(c.mode);
    EXPECT_EQ(theme_->Current(), c.mode);
    EXPECT_GT(theme_->Revision(), revision);
    EXPECT_EQ(home.toast.toastText, c.toast);
    EXPECT_EQ(home.toast.toastUntil, harness().clock().now() + 2s);
    EXPECT_EQ(home.th.palette.background, toGx(homeColors.card));
    EXPECT_EQ(home.th.palette.foreground, toGx(homeColors.text));
    frame();
    EXPECT_TRUE(shows(c.toast));
    EXPECT_EQ(drawn().front().color, hex(c.page));
    EXPECT_EQ(harness().core().wakeAt(), home.toast.toastUntil) << "a redraw when the toast ends";
  }
  std::ifstream file(temp_.path() + "/theme.json");
  std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(stored.find("nightshine"), std::string::npos);
  harness().clock().advance(2001ms);
  frame();
  EXPECT_FALSE(shows("Now serving"));
}

TEST_F(HomePageTest, AFailedSaveIsToldOnceInTheToast) {
  base::resetSaveFailuresForTest();
  zvnHome& home = makeHome();
  frame();
  const int redrawsBefore = redraws_.load();
  const base::Error full = base::errnoError("write /home/u/.config/qvr-viewer-prefs.json", ENOSPC);
  // Reported on a task of its own, as the background saves are.
  std::thread([&] { base::reportSaveFailure(base::SavedThing::Preferences, base::Error::wrap("prefs", full)); }).join();
  EXPECT_GT(redraws_.load(), redrawsBefore) << "the window is woken to show it";
  frame();
  const std::string told = "Could not save the preferences: no space left on device";
  EXPECT_EQ(home.toast.toastText, told);
  EXPECT_TRUE(shows(told));
  EXPECT_EQ(home.toast.toastUntil, harness().clock().now() + kSaveFailureToastDuration);

  // The same failure again is not told again; another kind is.
  harness().clock().advance(kSaveFailureToastDuration + 1ms);
  base::reportSaveFailure(base::SavedThing::Preferences, base::Error::wrap("prefs", full));
  frame();
  EXPECT_FALSE(shows(told));
  base::reportSaveFailure(base::SavedThing::WindowGeometry, base::errnoError("rename windows.json", EACCES));
  frame();
  EXPECT_TRUE(shows("Could not save the window's size and place: permission denied"));
  base::resetSaveFailuresForTest();
}

// The rail's footer is not drawn yet, so its text-size, theme and language chips cannot be
// clicked; the footer's own drawing, still to be built, brings them and the tests that use them.
TEST_F(HomePageTest, TheFootersChipsAreNotDrawnYet) {
  zvnHome& home = makeHome();
  frame();
  frame();
  for (size_t mode = 0; mode < 4; ++mode) EXPECT_FALSE(areaOf(&home.pooled(home.themeOptBtns, mode))) << mode;
  for (gx::Clickable& chip : home.scaleBtns) EXPECT_FALSE(areaOf(&chip));
  EXPECT_FALSE(areaOf(&home.scaleAutoBtn));
  for (const char* code : {"en", "sv"}) EXPECT_FALSE(areaOf(&home.langBtns[code])) << code;
}

TEST_F(HomePageTest, AnIdleHomeAsksForNoFrames) {
  zvnHomePrefs prefs;
  prefs.LastTarget = "10.0.0.7";
  prefs.Recents.push_back(recentOf("10.0.0.7"));
  ASSERT_TRUE(saveZVNHomePrefs(prefs, options().services.prefsFile));
  makeHome();
  settle();
  const int redraws = redraws_.load();
  EXPECT_EQ(harness().settle(ui()), 1) << "one frame, asking for no other";
  EXPECT_FALSE(harness().core().wantsFrame());
  EXPECT_FALSE(harness().core().wakeAt());
  EXPECT_EQ(redraws_.load(), redraws);
}

}  // namespace
}  // namespace viewerapp::home_page_testing
