// The rail footer: the host line and its gaps, the update note's life, the three pop-overs with
// their chips (what is selected, equal widths, the card), and what "Licences", the update button
// and the chips do. The stored text size and language come from a real preferences store on a
// temporary file; the opener, the licences page and the update check are recording fakes.
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "base/process.h"
#include "home_page_fixture.h"
#include "platform/fake_credential_store.h"
#include "support/eventually.h"
#include "support/test_programs.h"
#include "uiicon/uiicon.h"
#include "uikit/card.h"
#include "uitext/uitext.h"
#include "viewerapp/session/prefs_store.h"
#include "viewerapp/session/update.h"

namespace viewerapp::home_page_testing {
namespace {

// How far above the row of controls the note's line starts (px at scale 1): below the divider's
// gap, above the 6 dp between it and the row.
constexpr float kNoteBand = 32;

// Waits (bounded) until pred holds.
bool eventually(const std::function<bool()>& pred) {
  return testsupport::eventually(pred, 2s, 5ms);
}

class FooterTest : public HomePageTest {
 protected:
  FooterTest() {
    PrefsStoreOptions o;
    o.path = temp_.file("config/viewer-prefs.json");
    o.credentials = std::make_shared<platform::FakeCredentialStore>();
    o.setQuiet = [](bool) {};
    prefs_ = std::make_unique<PrefsStore>(std::move(o));
    customize_ = [this](zvnHomeOptions& o) {
      o.setUIScale = [this](double scale) {
        scales_.push_back(scale);
        prefs_->setUIScale(scale);
      };
      o.uiScaleAuto = [this] { return prefs_->uiScaleAuto(); };
      o.currentUIScale = [this] { return prefs_->currentUIScale(); };
      o.currentLang = [this] { return lang_; };
      o.setLang = [this](const std::string& code) {
        langs_.push_back(code);
        lang_ = code;
      };
      o.services.writeLicences = [this]() -> base::Result<std::string> {
        std::lock_guard lock(mu_);
        ++writes_;
        if (failWrite_) return base::fail("licences: disk full");
        return std::string("/tmp/ZVN/third-party-licenses.html");
      };
      o.services.openPath = [this](const std::string& path) -> base::Status {
        std::lock_guard lock(mu_);
        openedPaths_.push_back(path);
        return base::ok();
      };
      o.services.checkUpdate = [this](const std::function<void(std::string)>& report, std::stop_token stop) {
        std::unique_lock lock(mu_);
        ++checks_;
        released_.wait_for(lock, 5s, [&] { return release_ || stop.stop_requested(); });
        lock.unlock();
        report("v3.0.35 \u2014 up to date");
        std::lock_guard again(mu_);
        ++reports_;
      };
    };
  }
  ~FooterTest() override {
    {
      std::lock_guard lock(mu_);
      release_ = true;
    }
    released_.notify_all();
    home_.reset();  // its state joins the tasks that use the fakes above
    uitext::Set("en");
  }

  void releaseCheck() {
    {
      std::lock_guard lock(mu_);
      release_ = true;
    }
    released_.notify_all();
  }
  int count(const int& field) {
    std::lock_guard lock(mu_);
    return field;
  }
  std::vector<std::string> openedPaths() {
    std::lock_guard lock(mu_);
    return openedPaths_;
  }

  // The last frame's fills in exactly this colour.
  std::vector<testsupport::Drawn> fills(gx::Color color) {
    std::vector<testsupport::Drawn> out;
    for (const auto& d : drawn()) {
      if ((d.kind == OpKind::FillRoundRect || d.kind == OpKind::FillRect) && d.color == color) out.push_back(d);
    }
    return out;
  }
  // The texts drawn in the rail just above the row of controls, line by line: the note. (The host
  // line lies further up, above the divider and the gaps around it.)
  std::vector<testsupport::Drawn> noteLines() {
    auto licences = areaOf(&home_->licBtn);
    auto language = areaOf(&home_->langOpenBtn);
    if (!licences || !language) return {};
    float rowTop = licences->min.y;
    for (gx::Clickable* control : {&home_->updateBtn, &home_->scaleOpenBtn, &home_->themeBtn, &home_->langOpenBtn}) {
      if (auto area = areaOf(control)) rowTop = std::min(rowTop, area->min.y);
    }
    std::vector<testsupport::Drawn> out;
    for (const auto& d : drawn()) {
      const bool inRail = d.rect.min.x >= licences->min.x - 1 && d.rect.min.x < language->max.x;
      const bool aboveRow = d.rect.min.y < rowTop && d.rect.min.y >= rowTop - kNoteBand;
      if (d.kind == OpKind::Text && inRail && aboveRow) out.push_back(d);
    }
    return out;
  }
  std::string noteShown() {
    if (!areaOf(&home_->updateBtn)) return "<no footer>";
    std::string out;
    for (const auto& line : noteLines()) out += line.text;
    return out;
  }
  // Opens a pop-over by a click on its button, as a person would.
  void openBy(gx::Clickable& button) {
    frame();
    clickOn(&button);
    frame();
    run(160ms);
  }
  // Frames every 16 ms for `d`.
  void run(base::Duration d) {
    for (base::Duration gone{}; gone < d; gone += 16ms) {
      harness().clock().advance(16ms);
      frame();
    }
  }
  // Which of these chips are drawn selected (a brand-yellow fill over the chip's area).
  std::vector<size_t> selectedOf(const std::vector<gx::Clickable*>& chips) {
    std::vector<size_t> out;
    const auto yellow = fills(toGx(kBrandYellow));
    for (size_t i = 0; i < chips.size(); ++i) {
      auto area = areaOf(chips[i]);
      if (!area) continue;
      for (const auto& f : yellow) {
        if (f.rect == *area) out.push_back(i);
      }
    }
    return out;
  }
  std::vector<gx::Clickable*> scaleChips() {
    return {&home_->scaleAutoBtn, &home_->scaleBtns[0], &home_->scaleBtns[1], &home_->scaleBtns[2],
            &home_->scaleBtns[3], &home_->scaleBtns[4]};
  }
  std::vector<gx::Clickable*> themeChips() {
    std::vector<gx::Clickable*> out;
    for (size_t i = 0; i < 4; ++i) out.push_back(&zvnHome::pooled(home_->themeOptBtns, i));
    return out;
  }
  std::vector<gx::Clickable*> langChips() {
    std::vector<gx::Clickable*> out;
    for (const uitext::Lang& lang : uitext::Langs()) out.push_back(&home_->langBtns[std::string(lang.code)]);
    return out;
  }

  std::unique_ptr<PrefsStore> prefs_;
  std::string lang_ = "en";
  std::mutex mu_;
  std::condition_variable released_;
  bool release_ = false;
  bool failWrite_ = false;
  int writes_ = 0, checks_ = 0, reports_ = 0;
  std::vector<std::string> openedPaths_;
};

TEST_F(FooterTest, TheHostLineFollowsTheHostProgram) {
  struct Case {
    const char* name;
    bool found;
    std::function<void(zvnHomeFields&)> set;
    const char* text;  // nullptr: no host card
    int dot;           // 0 success, 1 error, 2 rail highlight
  };
  const Case cases[] = {
      {"no host program", false, [](zvnHomeFields& f) { f.online = true; }, nullptr, 0},
      {"answering, no viewer", true, [](zvnHomeFields& f) { f.online = true; }, "Ready for support", 0},
      {"answering, two viewers", true,
       [](zvnHomeFields& f) {
         f.online = true;
         f.host.Viewers = 2;
       },
       "Session active", 0},
      {"starting", true, [](zvnHomeFields& f) { f.starting = true; }, "Starting secure Host\u2026", 2},
      {"offline", true, [](zvnHomeFields&) {}, "Host component offline", 2},
      {"verdict off while answering", true,
       [](zvnHomeFields& f) {
         f.online = true;
         f.share.State = "off";
         f.share.Text = "Sharing is switched off";
       },
       "Sharing is switched off", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home_.reset();
    hostFound_ = c.found;
    zvnHome& home = makeHome();
    home.state->update(c.set);
    frame();
    const auto divider = fills(toGx(homeColors.railGold).withAlpha(85));
    ASSERT_EQ(divider.size(), 1u);
    EXPECT_EQ(divider[0].rect.h(), 1);
    EXPECT_EQ(divider[0].rect.min.x, 17);
    EXPECT_EQ(divider[0].rect.w(), 238 - 34) << "across the rail's inner width";
    // The control row starts 12 dp below the divider (its tallest control at the row's top).
    float rowTop = 1e9f;
    for (gx::Tag t : {static_cast<gx::Tag>(&home.licBtn), static_cast<gx::Tag>(&home.updateBtn),
                      static_cast<gx::Tag>(&home.scaleOpenBtn), static_cast<gx::Tag>(&home.themeBtn),
                      static_cast<gx::Tag>(&home.langOpenBtn)}) {
      auto area = areaOf(t);
      ASSERT_TRUE(area);
      rowTop = std::min(rowTop, area->min.y);
    }
    EXPECT_EQ(divider[0].rect.min.y + 13, rowTop);

    const auto card = fills(toGx(homeColors.railText).withAlpha(15));
    if (c.text == nullptr) {
      EXPECT_TRUE(card.empty());
      EXPECT_FALSE(shows("Host component offline"));
      // Nothing of the rail above lies within the footer's 33 dp above the divider.
      auto connect = areaOf(&home.connectNav);
      ASSERT_TRUE(connect);
      EXPECT_LE(connect->max.y, divider[0].rect.min.y - 33);
      continue;
    }
    ASSERT_EQ(card.size(), 1u);
    EXPECT_EQ(card[0].corners.tl, 14);
    EXPECT_EQ(card[0].rect.max.y + 15, divider[0].rect.min.y) << "15 dp between the card and the divider";
    auto settings = areaOf(&home.settingsNav);
    ASSERT_TRUE(settings);
    EXPECT_LE(settings->max.y, card[0].rect.min.y - 18) << "18 dp above the card";
    // The rail's sharing line above may say the same, after its mark.
    const auto text = textOpIn(c.text, card[0].rect);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->color, toGx(homeColors.railText));
    EXPECT_FLOAT_EQ(text->f, drawnSize(gx::Weight::SemiBold, 10));
    const gx::Color dot =
        c.dot == 0 ? paletteColor(Role::Success) : c.dot == 1 ? paletteColor(Role::Error) : toGx(homeColors.railGold);
    int dots = 0;
    for (const auto& d : drawn()) {
      if (d.kind == OpKind::FillEllipse && d.color == dot && d.rect.w() == 8 && card[0].rect.contains(d.rect.min))
        ++dots;
    }
    EXPECT_EQ(dots, 1) << "an 8 dp dot in the card";
    EXPECT_EQ(text->rect.min.x, card[0].rect.min.x + 12 + 8 + 8) << "inset 12, the dot, 8 dp";
  }
}

TEST_F(FooterTest, TheUpdateNoteShowsCheckingAtOnceThenTheResultAndGoesAfter12Seconds) {
  zvnHome& home = makeHome();
  frame();
  EXPECT_FALSE(shows("checking\u2026"));
  clickOn(&home.updateBtn);
  frame();
  ASSERT_EQ(noteShown(), "checking\u2026") << "before the check reports anything";
  ASSERT_TRUE(eventually([&] { return count(checks_) == 1; }));
  const int redrawsBefore = redraws_.load();
  harness().clock().advance(5s);
  releaseCheck();
  ASSERT_TRUE(eventually([&] { return count(reports_) == 1; }));
  EXPECT_GT(redraws_.load(), redrawsBefore) << "the report asks for a frame";
  frame();
  EXPECT_FALSE(shows("checking\u2026"));
  EXPECT_NE(noteShown().find("v3.0.35"), std::string::npos) << noteShown();
  EXPECT_EQ(home.updateNote(), "v3.0.35 \u2014 up to date");
  // Twelve seconds from the report: shown at the instant, gone in the first frame after.
  harness().clock().advance(12s);
  frame();
  EXPECT_NE(noteShown().find("v3.0.35"), std::string::npos);
  harness().clock().advance(1ms);
  frame();
  EXPECT_EQ(noteShown(), "");
  EXPECT_EQ(home.updateNote(), "");
}

// A sentence in the note has a line of its own above the controls, as wide as the rail: between
// the update button and the text-size button it broke after nearly every word.
TEST_F(FooterTest, TheUpdateNoteIsOneLineAboveTheControls) {
  for (const char* lang : {"en", "es"}) {
    SCOPED_TRACE(lang);
    uitext::Set(lang);
    zvnHome& home = makeHome();
    home.setUpdateNote(std::string(kNoUpdateFeedText));
    frame();
    const auto lines = noteLines();
    ASSERT_EQ(lines.size(), 1u) << noteShown();
    EXPECT_EQ(lines[0].text, uitext::T(kNoUpdateFeedText));
    const auto licences = areaOf(&home.licBtn);
    const auto language = areaOf(&home.langOpenBtn);
    ASSERT_TRUE(licences && language);
    // (A text's place is its origin; how wide it is on screen the window run measures.)
    EXPECT_LE(lines[0].rect.min.x, licences->max.x) << "it starts at the rail's left";
    home.setUpdateNote("");
    frame();
    EXPECT_TRUE(noteLines().empty());
    EXPECT_EQ(areaOf(&home.langOpenBtn)->min.y, language->min.y) << "the controls keep their row";
    EXPECT_EQ(areaOf(&home.updateBtn)->min.y, language->min.y);
  }
}

TEST_F(FooterTest, LicencesHandsTheWrittenPageToTheOpenerAndSaysWhenItCannot) {
  zvnHome& home = makeHome();
  frame();
  const auto label = textOp("Licences");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->color, toGx(homeColors.railMuted));
  clickOn(&home.licBtn);
  frame();
  ASSERT_TRUE(eventually([&] { return openedPaths().size() == 1; }));
  EXPECT_EQ(openedPaths()[0], "/tmp/ZVN/third-party-licenses.html");
  frame();
  EXPECT_EQ(home.updateNote(), "") << "an opened page needs no word";

  {
    std::lock_guard lock(mu_);
    failWrite_ = true;
  }
  clickOn(&home.licBtn);
  frame();
  ASSERT_TRUE(eventually([&] { return home.updateNote() == "The licences page could not be opened."; }))
      << "the person learns the press did not work";
  EXPECT_EQ(count(writes_), 2);
  EXPECT_EQ(openedPaths().size(), 1u) << "a page not written is not opened";
  frame();
  // The footer is narrow: the sentence may wrap, and a line's break takes its space.
  const auto withoutSpaces = [](std::string text) {
    std::erase(text, ' ');
    return text;
  };
  EXPECT_NE(withoutSpaces(text()).find(withoutSpaces("The licences page could not be opened.")), std::string::npos)
      << text();
  EXPECT_FALSE(shows("disk full")) << "the cause stays in the quiet log";
}

TEST_F(FooterTest, TheTextSizeChipsShowTheStoredScale) {
  struct Case {
    double stored;
    size_t selected;  // 0 "Auto", then the five sizes
  };
  for (const Case& c : {Case{0, 0}, Case{1.3, 3}, Case{2.0, 5}, Case{1.0, 1}}) {
    SCOPED_TRACE(c.stored);
    home_.reset();
    prefs_->setUIScale(c.stored);
    zvnHome& home = makeHome();
    openBy(home.scaleOpenBtn);
    EXPECT_EQ(selectedOf(scaleChips()), std::vector<size_t>{c.selected});
  }
}

TEST_F(FooterTest, APickedTextSizeIsStoredAndSelected) {
  zvnHome& home = makeHome();
  openBy(home.scaleOpenBtn);
  ASSERT_TRUE(textOp("Auto"));
  clickOn(&home.scaleBtns[2]);
  frame();
  EXPECT_EQ(scales_, std::vector<double>{1.3});
  EXPECT_EQ(selectedOf(scaleChips()), std::vector<size_t>{3});
  clickOn(&home.scaleAutoBtn);
  frame();
  EXPECT_EQ(scales_, (std::vector<double>{1.3, 0}));
  EXPECT_EQ(selectedOf(scaleChips()), std::vector<size_t>{0});
}

TEST_F(FooterTest, FollowTheSystemOnADarkSystemSelectsItsOwnChipAndIcon) {
  system_ = theme::Appearance::Dark;
  zvnHome& home = makeHome();
  home.applyTheme(theme::Mode::System);
  openBy(home.themeBtn);
  EXPECT_EQ(selectedOf(themeChips()), std::vector<size_t>{3}) << "not Nightshine, which it resolves to";
  EXPECT_EQ(zvnCurrentThemeIcon(theme_->Current()), uiicon::Screen);

  // Sunshine: its chip picks it, and the button shows the sun.
  clickOn(&zvnHome::pooled(home.themeOptBtns, 1));
  frame();
  EXPECT_EQ(theme_->Current(), theme::Mode::Sunshine);
  EXPECT_EQ(selectedOf(themeChips()), std::vector<size_t>{1});
  EXPECT_EQ(homeColors, homeColorsFor(theme::Mode::Sunshine, *theme_));
}

TEST_F(FooterTest, TheThemeButtonDrawsTheIconOfTheChosenMode) {
  // The icon's shapes in the theme button match the icon set's drawing of that kind.
  auto shapesOf = [](const std::vector<testsupport::Drawn>& ops, gx::RectF within) {
    std::vector<std::pair<OpKind, size_t>> out;
    for (const auto& d : ops) {
      if (d.kind != OpKind::StrokePath && d.kind != OpKind::FillPath && d.kind != OpKind::FillEllipse)
        continue;
      if (!d.path.empty() ? within.contains(d.path[0].p[0]) : within.contains(d.rect.min)) out.push_back({d.kind, d.path.size()});
    }
    return out;
  };
  auto iconShapes = [&](int kind) {
    gx::Harness h({.size = {100, 100}});
    h.frame([&](gx::Frame& f) { uiicon::Draw(f.context(), kind, gx::kBlack, 15); });
    return shapesOf(testsupport::flatten(h.ops()), gx::RectF(0, 0, 100, 100));
  };
  for (theme::Mode mode : {theme::Mode::System, theme::Mode::Sunrise, theme::Mode::Nightshine}) {
    SCOPED_TRACE(int(mode));
    home_.reset();
    zvnHome& home = makeHome();
    home.applyTheme(mode);
    frame();
    auto area = areaOf(&home.themeBtn);
    ASSERT_TRUE(area);
    const auto shapes = shapesOf(drawn(), *area);
    ASSERT_FALSE(shapes.empty());
    EXPECT_EQ(shapes, iconShapes(zvnCurrentThemeIcon(mode)));
  }
  EXPECT_EQ(zvnCurrentThemeIcon(theme::Mode::Nightshine), 6);
  EXPECT_EQ(zvnCurrentThemeIcon(theme::Mode::Sunshine), 5);
  EXPECT_EQ(zvnCurrentThemeIcon(theme::Mode::Sunrise), 7);
  EXPECT_EQ(zvnCurrentThemeIcon(theme::Mode(9)), 5);
}

TEST_F(FooterTest, SwedishShowsSVAndSelectsSvenskaWithNamesUntranslated) {
  lang_ = "sv";
  uitext::Set("sv");
  zvnHome& home = makeHome();
  openBy(home.langOpenBtn);
  EXPECT_TRUE(textOp("SV"));
  const auto langs = uitext::Langs();
  const auto selected = selectedOf(langChips());
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(langs[selected[0]].code, "sv");
  for (const uitext::Lang& lang : langs) EXPECT_TRUE(textOp(std::string(lang.name))) << lang.name;
  EXPECT_EQ(langs.front().name, "English");

  clickOn(&home.langBtns["da"]);
  frame();
  EXPECT_EQ(langs_, std::vector<std::string>{"da"});
  frame();
  EXPECT_TRUE(textOp("DA"));
}

// A language chosen while another viewer program holds the preferences' lock (stopped in the
// middle of a save): the frames that take the click return at once and show the language, and
// the file holds it once the other program lets go.
TEST_F(FooterTest, ALanguageChangeDoesNotWaitForAnotherProgramsHoldOnThePreferences) {
  const auto fixtureOptions = customize_;
  customize_ = [this, fixtureOptions](zvnHomeOptions& o) {
    fixtureOptions(o);
    o.currentLang = [this] { return prefs_->currentLang(); };
    o.setLang = [this](const std::string& code) { prefs_->setLang(code); };
  };
  zvnHome& home = makeHome();
  openBy(home.langOpenBtn);
  ASSERT_EQ(prefs_->currentLang(), "en");

  std::filesystem::create_directories(std::filesystem::path(prefs_->path()).parent_path());
  base::ProcessOptions holding;
  holding.argv = {ZVN_PREFSSAVE_PROGRAM, "--hold", prefs_->path() + kPrefsLockSuffix};
  holding.stdinMode = base::StdinMode::Pipe;
  auto holder = base::Process::spawn(holding);
  ASSERT_TRUE(holder) << holder.error().text();
  ASSERT_TRUE(testsupport::eventually([&] { return (*holder)->output() == "held\n"; }, 20s, 5ms))
      << (*holder)->output();

  // A hang check: the save waited out the lock's two seconds on this task before.
  const auto start = std::chrono::steady_clock::now();
  clickOn(&home.langBtns["da"]);
  frame();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 1s) << "the click's frames took "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(prefs_->currentLang(), "da");
  EXPECT_TRUE(textOp("DA")) << "the language shows at once";

  (*holder)->closeStdin();
  auto ended = (*holder)->wait(20s);
  ASSERT_TRUE(ended && ended->success()) << (*holder)->output();
  ASSERT_TRUE(prefs_->waitForSaves(20s));
  EXPECT_EQ(prefs_->readPrefsRaw().lang, "da");
}

TEST_F(FooterTest, ChipsOfOnePopoverAreEquallyWideOnTheFooterCard) {
  zvnHome& home = makeHome();
  struct Pop {
    gx::Clickable* button;
    std::vector<gx::Clickable*> chips;
  };
  for (const Pop& pop : {Pop{&home.scaleOpenBtn, scaleChips()}, Pop{&home.themeBtn, themeChips()},
                         Pop{&home.langOpenBtn, langChips()}}) {
    openBy(*pop.button);
    std::vector<gx::RectF> areas;
    for (gx::Clickable* chip : pop.chips) {
      auto area = areaOf(chip);
      ASSERT_TRUE(area);
      areas.push_back(*area);
    }
    for (size_t i = 1; i < areas.size(); ++i) {
      EXPECT_EQ(areas[i].w(), areas[0].w());
      EXPECT_EQ(areas[i].min.x, areas[0].min.x);
      EXPECT_EQ(areas[i].min.y, areas[i - 1].max.y + 4) << "4 dp between chips";
    }
    // The card: rail line border around rail panel, radius 8, inset 4, a 3 dp shadow.
    const auto border = fills(toGx(homeColors.railLine));
    ASSERT_FALSE(border.empty());
    const testsupport::Drawn& card = border.back();
    EXPECT_EQ(card.corners.tl, 8);
    EXPECT_EQ(areas.front().min.y, card.rect.min.y + 4);
    EXPECT_EQ(areas.front().min.x, card.rect.min.x + 4);
    EXPECT_EQ(areas.back().max.y + 4, card.rect.max.y);
    const auto anchor = areaOf(pop.button);
    ASSERT_TRUE(anchor);
    EXPECT_EQ(card.rect.max.y + 4, anchor->min.y) << "4 dp above its button";
    const uikit::ShadowLayer outer = uikit::shadowLayer(3, int(card.rect.w()), int(card.rect.h()), 8, 3);
    const auto shadows = fills(gx::Color{0, 0, 0, outer.alpha});
    EXPECT_TRUE(std::any_of(shadows.begin(), shadows.end(),
                            [&](const auto& d) { return d.rect == outer.rect.offset(card.rect.min); }))
        << "the outer shadow layer of a 3 dp shadow";
    // Closing: the pointer elsewhere, then past the linger and the fade.
    harness().move({600, 300});
    for (int i = 0; i < 80; ++i) {
      harness().clock().advance(16ms);
      frame();
    }
    EXPECT_FALSE(areaOf(pop.chips.front())) << "closed once the pointer left";
  }
}

TEST_F(FooterTest, HoveringTheThemeButtonForASecondOpensItsPopover) {
  zvnHome& home = makeHome();
  frame();
  auto point = harness().pointOn(&home.themeBtn);
  ASSERT_TRUE(point);
  harness().move(*point);
  frame();
  // The pointer's first visit and its leave: the pop-over is closed, whatever it was before.
  harness().move({600, 300});
  run(2s);
  ASSERT_FALSE(areaOf(themeChips()[0]));
  harness().move(*point);
  frame();
  harness().clock().advance(900ms);
  frame();
  EXPECT_FALSE(areaOf(themeChips()[0]));
  harness().clock().advance(100ms);
  frame();
  EXPECT_TRUE(areaOf(themeChips()[0]));
}

}  // namespace
}  // namespace viewerapp::home_page_testing
