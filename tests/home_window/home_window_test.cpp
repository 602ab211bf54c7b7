// The home in a real window, in every theme mode: drawn through the whole stack (gx, Dear ImGui,
// OpenGL 3), read back and checked at spots of the rail and the page that the frame's hit areas
// locate. Every frame is written as a PNG (ZVN_HOME_PNG_DIR) to look at; an idle home draws no
// further frames.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

#include "grantui/style.h"
#include "gx/window.h"
#include "support/readback_png.h"
#include "support/temp_dir.h"
#include "theme/theme_state.h"
#include "viewerapp/home/home_page.h"

namespace viewerapp {
namespace {

// Opens one window per theme case, lays the home page out in it and compares pixels of the settled
// frame with the palette. Each run saves its settings file first, opens the window, creates the
// home on it, then pumps the loop until frames stop coming. Spots to check are found from the hit
// areas of the last frame, so they follow the layout instead of fixed coordinates. The frame
// handlers share the pixel buffer, frame counter and home pointer with the run by reference, so
// the window is closed before these go out of scope.
constexpr int kW = 1040, kH = 680;

// Channels are int, not bytes, so a failure message prints them as numbers instead of characters.
struct Rgb {
  int r, g, b;
};

// The caller keeps x and yFromTop inside the window, as nothing here checks them. For (8, 340) the
// row is 680 - 1 - 340 = 339 and the index (339 * 1040 + 8) * 4 = 1410272.
Rgb pixelAt(const std::vector<uint8_t>& rgba, int x, int yFromTop) {
  const int y = kH - 1 - yFromTop;  // OpenGL rows are bottom-up
  const size_t i = (size_t(y) * kW + size_t(x)) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

// The name also goes into the PNG's file name, so two cases with one name would write to the same
// file.
struct Case {
  const char* name;
  theme::Mode mode;
  theme::Appearance system;
  bool hostFound;
  int recents;
};

// The position is a float because it comes from hit areas; it is cut to a whole pixel when read.
struct Probe {
  std::string what;
  float x, y;
  gx::Color want;
};

// Tags are compared by identity, so the caller passes the same member address the home registered.
// Gives the first match, or nullopt when the last frame laid out no such area.
std::optional<gx::RectF> areaOf(gx::Window& window, gx::Tag tag) {
  for (const gx::HitArea& a : window.core().lastAreas()) {
    if (a.tag == tag) return a.rect;
  }
  return std::nullopt;
}

// A failed ASSERT returns from this function alone, so the remaining cases still run.
void drawAndProbe(gx::App& app, const Case& c) {
  SCOPED_TRACE(c.name);
  testsupport::TempDir temp;
  theme::ThemeOptions themeOptions;
  themeOptions.dataPath = [dir = temp.path()](std::string_view name) { return dir + "/" + std::string(name); };
  themeOptions.probe = [system = c.system] { return system; };
  // Declared before the home, which keeps a pointer to it, so it is destroyed after the home.
  theme::ThemeState themeState(themeOptions);
  themeState.Set(c.mode);

  zvnHomePrefs prefs;
  for (int i = 0; i < c.recents; ++i) {
    zvnRecent recent;
    recent.Target = "10.0.0." + std::to_string(i + 1);
    prefs.Recents.push_back(recent);
  }
  const std::string prefsFile = temp.file("config/ZVN/desktop.json");
  ASSERT_TRUE(saveZVNHomePrefs(prefs, prefsFile));

  std::unique_ptr<zvnHome> home;
  std::vector<uint8_t> pixels;
  std::atomic<int> frames{0};
  gx::WindowHandlers handlers;
  handlers.frame = [&](gx::Frame& f) {
    ++frames;
    // The home needs the window to exist first, so a frame drawn before it is created is counted
    // but left empty.
    if (home) home->layout(f.context());
  };
  // Each frame overwrites the last, so the checks see the newest one.
  handlers.rendered = [&](gx::Window& w) { pixels = w.readPixels(0, 0, kW, kH); };
  auto window = app.open({.title = std::string("home ") + c.name, .widthDp = kW, .heightDp = kH}, std::move(handlers));
  ASSERT_TRUE(window.has_value()) << window.error().text();
  if ((*window)->sizePx() != gx::Point{kW, kH}) GTEST_SKIP() << "the display scales windows; pixel checks assume 1:1";

  zvnHomeOptions options;
  options.services.prefsFile = prefsFile;
  // The Connect page the home opens on scans the LAN: here a scan that finds nobody at once, so
  // its end comes before the window settles.
  options.services.discoverPeers = [](base::Duration) -> base::Result<std::vector<peerInfo>> {
    return std::vector<peerInfo>{};
  };
  options.services.userE2EKey = [] { return std::string(); };
  options.services.e2eKeyFor = [](const std::string&) { return std::string(kBuiltInE2EKey); };
  options.theme = &themeState;
  options.hostAvailable = [found = c.hostFound] { return found; };
  options.quietLogOn = [] { return false; };
  options.setQuietLog = [](bool) {};
  options.setUIScale = [](double) {};
  options.setLang = [](const std::string&) {};
  options.legacyTheme = [] { return std::nullopt; };
  options.loadLanguage = [] {};
  home = newZVNHome(**window, [](const std::string&, const std::string&) {}, options);
  (*window)->invalidate();

  // Frames until the window stops asking (fonts built at their sizes, the list measured).
  int quiet = 0;
  // Three passes in a row without a frame count as settled, and any new frame starts the count
  // again. Passes before the first frame don't count, or a slow start would look like an idle
  // window.
  for (int pass = 0; pass < 60 && quiet < 3; ++pass) {
    const int seen = frames;
    app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(40));
    quiet = frames == seen && frames > 0 ? quiet + 1 : 0;
  }
  ASSERT_FALSE(pixels.empty()) << "no frame was drawn";
  const int settled = frames;
  for (int pass = 0; pass < 3; ++pass) app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
  EXPECT_EQ(frames, settled) << "an idle home draws nothing";

  // The expected colours come from the shared palette, so they are read while this case's theme is
  // still set.
  const HomeColors& h = homeColors;
  std::vector<Probe> probes{
      {"rail background", 8, kH / 2, toGx(h.railBackground)},
      {"page background", kW - 8, kH - 8, toGx(h.background)},
  };
  auto connect = areaOf(**window, &home->connectNav);
  auto button = areaOf(**window, &home->connectBtn);
  auto target = areaOf(**window, home->targetEd.editor.tag());
  auto mark = areaOf(**window, &home->markBtn);
  // Checked before the areas are dereferenced below.
  ASSERT_TRUE(connect && button && target && mark);
  const float mid = (connect->min.y + connect->max.y) / 2;
  probes.push_back({"selected Connect entry", connect->min.x + 5, mid, toGx(kBrandYellow)});
  probes.push_back({"Connect button", button->min.x + 5, (button->min.y + button->max.y) / 2, toGx(h.deepAccent)});
  // The editor's hit area is smaller than the field around it: 4 px to its left is still field
  // fill, 19 px to its left is already the card.
  probes.push_back({"quick-connect card", target->min.x - 10 - 9, (target->min.y + target->max.y) / 2, toGx(h.card)});
  probes.push_back({"target field", target->min.x - 4, (target->min.y + target->max.y) / 2, toGx(h.fieldFill)});
  probes.push_back({"brand mark tile", mark->min.x + 3 + 21, mark->min.y + 3 + 2, paletteColor(Role::Accent)});
  // With no host the rail must show plain background 20 px below the Connect entry, and no hit
  // area may carry the Share tag.
  if (!c.hostFound) {
    // Where the Share this device entry would be.
    probes.push_back({"no Share entry", connect->min.x + 5, connect->max.y + 8 + 12, toGx(h.railBackground)});
    EXPECT_FALSE(areaOf(**window, &home->shareNav));
  } else {
    auto share = areaOf(**window, &home->shareNav);
    ASSERT_TRUE(share);
    // The entry's fill is a faint tint, mixed at 12/255, about 0.047.
    probes.push_back({"Share entry", share->min.x + 5, (share->min.y + share->max.y) / 2,
                      grantui::blend(toGx(h.railText), toGx(h.railBackground), 12.0f / 255)});
  }
  for (const Probe& p : probes) {
    const Rgb got = pixelAt(pixels, int(p.x), int(p.y));
    // Each channel may be off by at most 11; a difference of 12 fails.
    const bool close = std::abs(got.r - p.want.r) < 12 && std::abs(got.g - p.want.g) < 12 &&
                       std::abs(got.b - p.want.b) < 12;
    EXPECT_TRUE(close) << p.what << " at (" << p.x << ", " << p.y << "): got " << got.r << "," << got.g << ","
                       << got.b << " want " << int(p.want.r) << "," << int(p.want.g) << "," << int(p.want.b);
  }
  // The rail's title: pixels of the rail text colour in the header.
  int ink = 0;
  const gx::Color railText = toGx(h.railText);
  // Scans from the mark's right edge to x = 229 over the mark's height; each matching pixel adds
  // 1.
  for (int y = int(mark->min.y); y < int(mark->max.y); ++y) {
    for (int x = int(mark->max.x); x < 230; ++x) {
      const Rgb p = pixelAt(pixels, x, y);
      ink += std::abs(p.r - railText.r) < 40 && std::abs(p.g - railText.g) < 40 && std::abs(p.b - railText.b) < 40;
    }
  }
  EXPECT_GT(ink, 100) << "the rail's title is drawn";
  // The colour checks above use EXPECT, which doesn't return, so the picture is written when they
  // fail too.
  testsupport::writeReadbackPng(pixels, kW, kH, "ZVN_HOME_PNG_DIR", std::string("home_") + c.name + ".png");

  // The home goes first, while its window still exists; a frame drawn after this finds a null
  // pointer and lays out nothing.
  home.reset();
  (*window)->close();
  // One more pass lets the loop handle the close before the locals the handlers refer to are gone.
  app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
}

TEST(HomeWindow, EveryThemeModeColoursTheRailAndThePage) {
  gx::App app;
  if (!app.ok()) GTEST_SKIP() << "no display can be opened (run under scripts/xvfb-test): " << app.error().text();
  // The fixed modes run with a single system appearance each, while System runs with both.
  const Case cases[] = {
      {"nightshine", theme::Mode::Nightshine, theme::Appearance::Light, true, 1},
      {"sunshine", theme::Mode::Sunshine, theme::Appearance::Dark, true, 0},
      {"sunrise", theme::Mode::Sunrise, theme::Appearance::Dark, false, 2},
      {"system_dark", theme::Mode::System, theme::Appearance::Dark, false, 0},
      {"system_light", theme::Mode::System, theme::Appearance::Light, true, 3},
  };
  for (const Case& c : cases) drawAndProbe(app, c);
  // The home's colours are shared by the whole process, so the last case's theme would otherwise
  // stay in force for later tests.
  setZVNHomeTheme(theme::Mode::Nightshine);
}

}  // namespace
}  // namespace viewerapp
