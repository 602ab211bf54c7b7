// The desk window in a real window (through gx, Dear ImGui and OpenGL 3), read back and checked
// at the spots of the top bar: its background and line, the three traffic lights, the brand
// mark, the home chip and the active tab chip, and the glyph over a hovered control. Each frame
// checked is also written as a PNG (ZVN_DESK_PNG_DIR).
#include <gtest/gtest.h>

#include <cstdlib>

#include "real_input.h"
#include "support/readback_png.h"
#include "support/temp_dir.h"
#include "viewerapp/home/home_options_fixture.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/session/app_fixture.h"
#include "viewerapp/window/app_opener.h"
#include "viewerapp/window/desk_process.h"
#include "viewerapp/window/open_desk_window.h"

namespace viewerapp::desk_real {
namespace {

// The size the window is expected to open with. Reading the pixels and indexing them both rely on
// it, so the test skips when the real size differs.
constexpr int kW = 1040, kH = 680;

// Every frame's pixels, read after drawing.
class pixelOpener final : public windowOpener {
 public:
  explicit pixelOpener(gx::App& app) : inner_(app) {}
  base::Result<gx::Window*> open(const gx::WindowOptions& options, gx::WindowHandlers handlers) override {
    // This takes the place of a rendered handler the caller may have set. It keeps a pointer to
    // the opener, which therefore has to exist for as long as the window draws.
    handlers.rendered = [this](gx::Window& w) {
      // Each frame overwrites the one before, so a check sees the latest frame and has to wait for
      // the state it wants.
      pixels = w.readPixels(0, 0, kW, kH);
      ++frames;
    };
    return inner_.open(options, std::move(handlers));
  }
  std::vector<uint8_t> pixels;
  int frames = 0;

 private:
  appOpener inner_;
};

// Takes a point measured from the top left and cuts fractions off. For (17, 20) the row is 680 - 1
// - 20 = 659, and the index is (659 * 1040 + 17) * 4 = 2741508. Nothing checks the bounds, so the
// point must lie inside the window.
gx::Color pixelAt(const std::vector<uint8_t>& rgba, float x, float yFromTop) {
  const int y = kH - 1 - int(yFromTop);  // OpenGL rows are bottom-up
  const size_t i = (size_t(y) * kW + size_t(int(x))) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], 255};
}

// Compares channel by channel and leaves alpha out. With the default tolerance a difference of 11
// still passes and 12 does not, which leaves room for blending and rounding.
bool near(gx::Color a, gx::Color b, int tolerance = 12) {
  return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance && std::abs(a.b - b.b) < tolerance;
}

class DeskWindowTest : public testing_support::SessionTest {};

TEST_F(DeskWindowTest, TopBarColoursAndTrafficLightsAtTheirSpots) {
  gx::App app;
  if (!app.ok()) GTEST_SKIP() << "no display can be opened (run under scripts/xvfb-test): " << app.error().text();
  theme::ThemeOptions themeOptions;
  themeOptions.dataPath = [dir = temp_.path()](std::string_view name) { return dir + "/" + std::string(name); };
  // A fixed answer keeps the desktop's own light or dark setting out of the expected colours.
  themeOptions.probe = [] { return theme::Appearance::Dark; };
  theme::ThemeState themeState(themeOptions);
  themeState.Set(theme::Mode::Nightshine);

  pixelOpener opener(app);
  deskProcess process;
  deskServices env;
  env.process = &process;
  env.theme = &themeState;
  env.registry = &registry_;
  env.prefs = store_.get();
  env.opener = &opener;
  env.newTab = [this](const std::string& host, int port, bool control) {
    auto t = newTab(host, port, control, services());
    // The fixture keeps a share of the session, so it doesn't depend on the tab alone to stay
    // alive.
    apps_.push_back(t->app);
    return t;
  };
  env.newHome = [&](std::function<void()> redraw, zvnConnectFn connect) {
    zvnHomeOptions o;
    o.services.prefsFile = temp_.file("config/ZVN/desktop.json");
    o.theme = &themeState;
    o.hostAvailable = [] { return false; };
    testing_support::leaveSettingsAlone(o);
    return newZVNHome(std::move(redraw), std::move(connect), o);
  };
  // Does nothing, so that closing the last window can't end the test program through this hook.
  env.exit = [](int) {};
  env.resolve();

  StartOpts opts;
  opts.autoConnect = true;  // the first tab is shown
  auto opened = openDeskWindow(env, opts, true, env.newTab("10.0.0.7", 0, true));
  ASSERT_TRUE(opened) << opened.error().text();
  deskWindow& desk = **opened;
  gx::Window& window = *desk.w;
  if (window.sizePx() != gx::Point{kW, kH}) GTEST_SKIP() << "the display scales windows; pixel checks assume 1:1";
  // A tab's chip is tagged with the tab's address. Its area appears only after a frame has laid it
  // out, so finding it also proves that drawing has begun.
  ASSERT_TRUE(pumpUntil(app, [&] { return areaOf(window, desk.tabs[0].get()).has_value(); }));
  // The condition never holds, so this runs the loop for the full 200 ms and lets later frames
  // replace the first ones.
  pumpUntil(app, [] { return false; }, std::chrono::milliseconds(200));
  ASSERT_FALSE(opener.pixels.empty());
  testsupport::writeReadbackPng(opener.pixels, kW, kH, "ZVN_DESK_PNG_DIR", "desk_top_bar.png");

  // The places of the chips are looked up from the last frame, while the bar and the lights are
  // probed at fixed spots.
  const gx::RectF chip = *areaOf(window, desk.tabs[0].get());
  const gx::RectF homeChip = *areaOf(window, &desk.homeBtn);
  struct Probe {
    const char* what;
    gx::PointF at;
    gx::Color want;
  };
  // The chips are probed 3 pixels in from their left edge at half height, which is fill and not
  // label. The tab body is probed at (520, 640), well below the bar.
  const Probe probes[] = {
      {"bar background", {1000, 20}, toGx(homeColors.card)},
      {"bar line", {1000, 39}, toGx(homeColors.line)},
      {"close light", {17, 20}, {255, 95, 87, 255}},
      {"minimise light", {43, 22}, {255, 189, 46, 255}},
      {"maximise light", {67, 22}, {40, 200, 64, 255}},
      {"brand mark tile", {106, 8}, paletteColor(Role::Accent)},
      {"home chip", {homeChip.min.x + 3, middle(homeChip).y}, paletteColor(Role::ControlFill)},
      {"active tab chip", {chip.min.x + 3, middle(chip).y}, paletteColor(Role::Accent)},
      {"tab body", {kW / 2, kH - 40}, paletteColor(Role::WindowBackground)},
  };
  for (const Probe& p : probes) {
    const gx::Color got = pixelAt(opener.pixels, p.at.x, p.at.y);
    EXPECT_TRUE(near(got, p.want)) << p.what << " at (" << p.at.x << ", " << p.at.y << "): got " << int(got.r) << ","
                                   << int(got.g) << "," << int(got.b) << " want " << int(p.want.r) << ","
                                   << int(p.want.g) << "," << int(p.want.b);
  }

  // The pointer over the close control draws its dark cross over the red disc (centred at 19, 22).
  moveTo(window, {19, 22});
  const int before = opener.frames;
  // Waits for at least two more frames, for example from 10 to 12, since a frame already under way
  // might not show the pointer yet.
  ASSERT_TRUE(pumpUntil(app, [&] { return opener.frames > before + 1; }));
  testsupport::writeReadbackPng(opener.pixels, kW, kH, "ZVN_DESK_PNG_DIR", "desk_close_hovered.png");
  // The disc alone has a red value near 255. Taking the lowest of nine pixels finds the cross even
  // if smoothing moves its darkest point by one pixel.
  int darkest = 255;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) darkest = std::min(darkest, int(pixelAt(opener.pixels, 19.0f + dx, 22.0f + dy).r));
  }
  EXPECT_LT(darkest, 180) << "the glyph darkens the disc's centre";
  EXPECT_TRUE(near(pixelAt(opener.pixels, 43, 22), {255, 189, 46, 255})) << "the other lights keep no glyph";

  // Once placed, an idle window draws nothing more.
  ASSERT_TRUE(pumpUntil(app, [&] { return desk.placement.placeDone(); }));
  // Gives the frames still due after the hover and the placement time to finish, so the count
  // taken next is a resting one.
  pumpUntil(app, [] { return false; }, std::chrono::milliseconds(300));
  const int settled = opener.frames;
  pumpUntil(app, [] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(opener.frames, settled);

  window.close();
  // The window's loop has to end before the locals it refers to, such as the process, the services
  // and the opener, are destroyed.
  pumpUntil(app, [&] { return process.windowCount.load() == 0; });
  // The home page colours are shared beyond this window, so they are left in a known theme for
  // what runs next.
  setZVNHomeTheme(theme::Mode::Nightshine);
}

}  // namespace
}  // namespace viewerapp::desk_real
