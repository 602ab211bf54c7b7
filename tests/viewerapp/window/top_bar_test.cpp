// The desk window's own top bar: its size and padding, the traffic lights, the brand mark, the
// home chip, the tab chips, the new-tab and hand-back buttons, and where it is cut off.
#include "desk_fixture.h"

#include "viewerapp/kit/colors.h"

namespace viewerapp::desk_testing {
namespace {

using TopBarTest = DeskTest;

constexpr gx::Color kRed{255, 95, 87, 255}, kYellow{255, 189, 46, 255}, kGreen{40, 200, 64, 255};
constexpr gx::Color kGlyph{57, 39, 32, 184};

TEST_F(TopBarTest, BarIs40DpWithItsPaddingAndCellsAtEveryScale) {
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    FakeDesktop desktop({scale, scale});
    env_.opener = &desktop;
    auto desk = openDeskWindow(env_, {}, true, makeTab("10.0.0.7"));
    ASSERT_TRUE(desk);
    desktop.settle();
    deskWindow& d = **desk;
    auto& window = static_cast<FakeWindow&>(*d.w);
    auto area = [&](gx::Tag tag) {
      for (const gx::HitArea& a : window.harness().areas()) {
        if (a.tag == tag) return a.rect;
      }
      ADD_FAILURE() << "no area";
      return gx::RectF{};
    };
    const auto dp = [&](float v) { return v * scale; };
    const gx::RectF bar = area(&d.winMenuTag);
    EXPECT_EQ(bar, gx::RectF(0, 0, dp(1040), dp(40))) << "as wide as the window, 40 dp high";
    // The controls: 12 dp discs padded 5 dp, 2 dp apart, centred in the 32 dp row below 6 dp.
    EXPECT_EQ(area(&d.closeWinBtn), gx::RectF(dp(8), dp(11), dp(30), dp(33)));
    EXPECT_EQ(area(&d.minBtn).min.x, dp(32));
    EXPECT_EQ(area(&d.maxBtn).min.x, dp(56));
    // Home page shown: no brand mark, the home chip 10 dp after the controls, one 32 dp cell.
    EXPECT_EQ(area(&d.homeBtn).min, gx::PointF(dp(88), dp(6)));
    EXPECT_EQ(area(&d.homeBtn).h(), dp(32));
    EXPECT_EQ(area(&d.newBtn).h(), dp(32));
    EXPECT_EQ(area(d.tabs[0].get()).min.y, dp(6)) << "a chip sits at the top of its cell";

    // A tab shown: the 32 dp brand mark (2 dp left, 9 dp right) moves the home chip.
    d.setActive(0);
    d.invalidate();
    desktop.settle();
    EXPECT_EQ(area(&d.homeBtn).min.x, dp(88 + 2 + 32 + 9));
    d.w->close();
    desktop.settle();
  }
}

TEST_F(TopBarTest, TrafficLightsAreColouredDiscsWithTheirGlyphWhileHovered) {
  auto desk = openMain();
  ASSERT_TRUE(desk);
  struct Case {
    gx::Clickable* control;
    gx::Color disc;
    int glyphLines;
  };
  const Case cases[] = {{&desk->closeWinBtn, kRed, 2}, {&desk->minBtn, kYellow, 1}, {&desk->maxBtn, kGreen, 1}};
  for (const Case& c : cases) {
    const gx::RectF r = *areaOf(*desk, c.control);
    const gx::PointF centre = middle(r);
    auto disc = shapeAt(*desk, OpKind::FillEllipse, centre);
    ASSERT_TRUE(disc);
    EXPECT_EQ(disc->color, c.disc);
    EXPECT_EQ(disc->rect, gx::RectF(r.min.x + 5, r.min.y + 5, r.min.x + 17, r.min.y + 17)) << "12 dp inside 5 dp";

    windowOf(*desk).harness().move(centre);
    desktop_.settle();
    std::vector<testsupport::Drawn> lines;
    for (const auto& d : drawn(*desk)) {
      if (d.kind == OpKind::StrokePath && d.color == kGlyph) lines.push_back(d);
    }
    ASSERT_EQ(int(lines.size()), c.glyphLines);
    const float m = r.min.x + 5 + 0.29f * 12, o = r.min.x + 5 + 0.71f * 12;
    const float top = r.min.y + 5;
    if (c.control == &desk->minBtn) {
      EXPECT_FLOAT_EQ(lines[0].path[0].p[0].x, m);
      EXPECT_FLOAT_EQ(lines[0].path[0].p[0].y, top + 6);
      EXPECT_FLOAT_EQ(lines[0].path[1].p[0].x, o);
      EXPECT_FLOAT_EQ(lines[0].path[1].p[0].y, top + 6);
    }
    if (c.control == &desk->maxBtn) {
      EXPECT_FLOAT_EQ(lines[0].path[0].p[0].y, top + 0.71f * 12) << "from (m, o)";
      EXPECT_FLOAT_EQ(lines[0].path[1].p[0].y, top + 0.29f * 12) << "to (o, m)";
    }
    EXPECT_FLOAT_EQ(lines[0].f, 1) << "1 dp wide";
    windowOf(*desk).harness().leaveWindow();
    desktop_.settle();
  }
}

TEST_F(TopBarTest, HomeChipIsYellowWithNavyWhileTheHomeIsShown) {
  auto desk = openMain(makeTab("10.0.0.7"));
  ASSERT_TRUE(desk);
  ASSERT_TRUE(desk->homeActive);
  const gx::RectF chip = *areaOf(*desk, &desk->homeBtn);
  auto fill = shapeAt(*desk, OpKind::FillRoundRect, middle(chip));
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->color, toGx(kBrandYellow));
  ASSERT_EQ(texts(*desk, "ZVN Home").size(), 1u);
  EXPECT_EQ(texts(*desk, "ZVN Home")[0].color, toGx(kBrandNavy));
  EXPECT_EQ(texts(*desk, "ZVN Home")[0].f, drawnSize(*desk, desk->home->th, gx::Weight::SemiBold, 12));
  // No tab chip is active and there is no brand mark.
  const gx::RectF tabChip = *areaOf(*desk, desk->tabs[0].get());
  EXPECT_EQ(shapeAt(*desk, OpKind::FillRoundRect, middle(tabChip))->color, paletteColor(Role::ControlFill));
  EXPECT_EQ(texts(*desk, "10.0.0.7")[0].color, paletteColor(Role::Text));
  EXPECT_FALSE(areaOf(*desk, &desk->tabs[0]->closeBtn)) << "the × is on the active chip only";
  // The bar lies on the home card with the home line along its bottom.
  auto bar = shapeAt(*desk, OpKind::FillRect, {1000, 20});
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->color, toGx(homeColors.card));
  auto line = shapeAt(*desk, OpKind::FillRect, {1000, 39.5f});
  ASSERT_TRUE(line);
  EXPECT_EQ(line->color, toGx(homeColors.line));
  EXPECT_EQ(line->rect.h(), 1);
}

TEST_F(TopBarTest, ActiveChipIsAccentWithWhiteTitleAndItsTwoButtons) {
  auto desk = openMain(makeTab("10.0.0.7"));
  ASSERT_TRUE(desk);
  desk->addTab();
  desk->setActive(0);
  desk->invalidate();
  desktop_.settle();
  const gx::RectF chip = *areaOf(*desk, desk->tabs[0].get());
  EXPECT_EQ(shapeAt(*desk, OpKind::FillRoundRect, {chip.min.x + 2, middle(chip).y})->color,
            paletteColor(Role::Accent));
  auto title = texts(*desk, "10.0.0.7");
  ASSERT_EQ(title.size(), 1u);
  EXPECT_EQ(title[0].color, gx::kWhite);
  EXPECT_EQ(title[0].f, drawnSize(*desk, desk->tabs[0]->ui->th, gx::Weight::Normal, 13.5f));
  EXPECT_TRUE(shows(*desk, "×"));
  const gx::RectF detach = *areaOf(*desk, &desk->tabs[0]->detachBtn);
  const gx::RectF close = *areaOf(*desk, &desk->tabs[0]->closeBtn);
  EXPECT_EQ(detach.w(), 17) << "a 13 dp icon padded 2 dp";
  EXPECT_EQ(close.min.x, detach.max.x + 2);
  EXPECT_LE(close.max.x, chip.max.x);
  EXPECT_FALSE(areaOf(*desk, &desk->tabs[1]->detachBtn));
  // The brand mark lies before the chips while a tab is shown.
  auto mark = shapeAt(*desk, OpKind::FillRoundRect, {90 + 2, 6 + 2});
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->color, paletteColor(Role::Accent));
  // Pill "New tab" in a window with a home page.
  EXPECT_TRUE(shows(*desk, "+"));
  EXPECT_TRUE(shows(*desk, "New tab"));
}

TEST_F(TopBarTest, TheWindowTitleFollowsTheHomeAndTheActiveTab) {
  auto desk = openMain(makeTab("10.0.0.7"));
  ASSERT_TRUE(desk);
  auto title = [&] { return windowOf(*desk).options.title; };
  ASSERT_TRUE(desk->homeActive);
  EXPECT_EQ(title(), "ZVN Viewer — connect to a computer");

  desk->setActive(0);
  desk->invalidate();
  desktop_.settle();
  EXPECT_EQ(title(), "ZVN Viewer — 10.0.0.7");
  // Once the host names itself, the window says which machine it shows.
  wire::Msg info;
  info.Kind = "hostinfo";
  info.Name = "Front desk";
  desk->tabs[0]->app->onCtrl(info);
  desk->invalidate();
  desktop_.settle();
  EXPECT_EQ(title(), "ZVN Viewer — Front desk");

  desk->addTab();
  desk->invalidate();
  desktop_.settle();
  EXPECT_EQ(title(), "ZVN Viewer — " + desk->tabs[size_t(desk->active)]->title());
  desk->showHome();
  desk->invalidate();
  desktop_.settle();
  EXPECT_EQ(title(), "ZVN Viewer — connect to a computer");
}

TEST_F(TopBarTest, DetachedWindowOffersHandBackAndCutsOffChipsBeforeIt) {
  auto main = openMain();
  ASSERT_TRUE(main);
  std::vector<std::unique_ptr<tab>> tabs;
  tabs.push_back(makeTab("10.0.0.7"));
  gx::WindowOptions options{.title = "detached", .widthDp = 920, .heightDp = 600};
  auto opened = openDesk(env_, options, tabs, true, [](deskWindow& d) { d.detached = true; });
  ASSERT_TRUE(opened);
  deskWindow& detached = **opened;
  desktop_.settle();
  EXPECT_TRUE(shows(detached, "+ New tab"));
  EXPECT_TRUE(shows(detached, "« Back to tabs"));
  EXPECT_FALSE(areaOf(detached, &detached.homeBtn)) << "no home chip without a home page";
  EXPECT_TRUE(shows(detached, "10.0.0.7"));
  EXPECT_TRUE(areaOf(detached, &detached.tabs[0]->closeBtn)) << "its only tab is the active one";
  auto handBack = areaOf(detached, &detached.reattachBtn);
  ASSERT_TRUE(handBack);
  EXPECT_EQ(handBack->max.x, 920 - 8 - 8) << "an 8 dp gap, then the bar's padding";

  for (int i = 0; i < 30; ++i) detached.addTab();
  detached.invalidate();
  desktop_.settle();
  handBack = areaOf(detached, &detached.reattachBtn);
  ASSERT_TRUE(handBack);
  EXPECT_EQ(handBack->max.x, 920 - 8 - 8) << "still there with many tabs";
  // The chips past the edge are cut off; "+ New tab" stays at the edge, before the hand-back button.
  // The shown tab, the last one opened, stays in reach: the chips before it give way.
  const auto newTab = areaOf(detached, &detached.newBtn);
  ASSERT_TRUE(newTab);
  EXPECT_LE(newTab->max.x, handBack->min.x);
  const auto lastClose = areaOf(detached, &detached.tabs.back()->closeBtn);
  ASSERT_TRUE(lastClose) << "the shown last tab's × is cut off";
  EXPECT_LE(lastClose->max.x, newTab->min.x);
  EXPECT_FALSE(areaOf(detached, detached.tabs.front().get())) << "the first chip gives way";
  detached.setActive(0);
  detached.invalidate();
  desktop_.settle();
  EXPECT_TRUE(areaOf(detached, detached.tabs.front().get()));
  EXPECT_FALSE(areaOf(detached, detached.tabs.back().get())) << "with the first tab shown the last chip is cut off";
  const auto newTabAtTheEdge = areaOf(detached, &detached.newBtn);
  ASSERT_TRUE(newTabAtTheEdge);
  EXPECT_LE(newTabAtTheEdge->max.x, handBack->min.x);
  for (const auto& t : detached.tabs) {
    auto chip = areaOf(detached, t.get());
    if (chip) { EXPECT_LE(chip->max.x, newTabAtTheEdge->min.x) << "no chip reaches into the new-tab button"; }
  }

  // Without a main window there is nothing to hand back to.
  main->w->close();
  desktop_.settle();
  detached.invalidate();
  desktop_.settle();
  EXPECT_FALSE(areaOf(detached, &detached.reattachBtn));
  EXPECT_FALSE(shows(detached, "« Back to tabs"));
}

}  // namespace
}  // namespace viewerapp::desk_testing
