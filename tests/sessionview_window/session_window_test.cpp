// A session tab in a real window against the fake host on loopback: the window reaches the
// connected state, the test pattern the host streams shows in the stage (read back and probed at
// block centres), a click on the stage arrives at the host as the exact "button" messages, and
// closing the window sends "bye". The window driver is the test's own: open, draw the tab's
// layout every frame, disconnect on close.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/task.h"
#include "fakehost/fake_host.h"
#include "gx/window.h"
#include "platform/fake_credential_store.h"
#include "support/readback_png.h"
#include "support/temp_dir.h"
#include "theme/theme_state.h"
#include "videofeed/videofeed.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/launch/session_parts.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"
#include "wire/codec.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;

// Used both as the window's size in dp and as the size of the pixel readback, which agree only at
// a scale of 1:1. The test skips itself when the opened window has another pixel size.
constexpr int kW = 1040, kH = 680;
constexpr int kPictureW = 640, kPictureH = 360;
// One key for both ends: the fake host is started with it, and the session stores it under its
// target name.
constexpr std::string_view kKey = "246810";

// Finds where the last frame drew a tag, taking the first area that carries it. The result is
// empty when that frame drew none, so a frame must have run before this is called.
std::optional<gx::RectF> areaOf(gx::Window& window, gx::Tag tag) {
  for (const gx::HitArea& a : window.core().lastAreas()) {
    if (a.tag == tag) return a.rect;
  }
  return std::nullopt;
}

class SessionWindowTest : public ::testing::Test {
 protected:
  // The environment is redirected in the initialiser list, ahead of the theme and preference
  // stores built in the body. temp_ is declared before both variables, so its paths already exist
  // when they are set.
  SessionWindowTest() : config_("XDG_CONFIG_HOME", temp_.file("config")), home_("HOME", temp_.path()) {
    theme::ThemeOptions themeOptions;
    themeOptions.dataPath = [dir = temp_.path()](std::string_view name) { return dir + "/" + std::string(name); };
    // A fixed answer keeps the desktop's own light or dark setting out of the test.
    themeOptions.probe = [] { return theme::Appearance::Dark; };
    theme_ = std::make_unique<theme::ThemeState>(themeOptions);
    theme_->Set(theme::Mode::Nightshine);
    setZVNHomeTheme(theme::Mode::Nightshine, *theme_);
    PrefsStoreOptions prefsOptions;
    prefsOptions.path = temp_.file("prefs.json");
    prefsOptions.credentials = std::make_shared<platform::FakeCredentialStore>();
    prefsOptions.setQuiet = [](bool) {};
    prefs_ = std::make_unique<PrefsStore>(std::move(prefsOptions));
    keys_ = std::make_unique<KeyStore>(*prefs_);
  }

  // Runs the loop until `done` holds (at most `limit`).
  bool pump(gx::App& app, const std::function<bool()>& done, base::Duration limit = 15s) {
    // The condition is tested before the deadline on each pass, so it gets one more look after the
    // last loop run, and a condition that already holds returns without running the loop. The
    // short 20 ms deadline lets changes made by other threads be noticed without a window event.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      app.runOnce(std::chrono::steady_clock::now() + 20ms);
    }
    return true;
  }

  testsupport::TempDir temp_;
  testsupport::ScopedEnv config_;
  testsupport::ScopedEnv home_;
  std::unique_ptr<theme::ThemeState> theme_;
  // Declared before keys_, which is built on it: members are destroyed in reverse order, so the
  // key store goes first.
  std::unique_ptr<PrefsStore> prefs_;
  std::unique_ptr<KeyStore> keys_;
  LiveRegistry registry_;
};

TEST_F(SessionWindowTest, PatternShowsClickReachesTheHostAndClosingSaysBye) {
  gx::App windows;
  if (!windows.ok()) GTEST_SKIP() << "no display: " << windows.error().text();
  gx::App* app = &windows;

  fakehost::Options hostOptions;
  hostOptions.key = std::string(kKey);
  auto host = fakehost::FakeHost::start(hostOptions);
  ASSERT_TRUE(host.has_value()) << host.error().text();

  AppServices services;
  services.prefs = prefs_.get();
  services.keys = keys_.get();
  services.registry = &registry_;
  services.quiet = [](std::string_view) {};
  madeSession made = newSessionWithParts("127.0.0.1", (*host)->port(), "viewer-window-test", true, services);
  std::shared_ptr<App> session = made.app;
  session->setE2EKeyForHost(session->targetName(), kKey);  // "127.0.0.1:<the host's port>"
  auto view = newUI(session->host(), session->port(), 1, {.prefs = prefs_.get(), .theme = theme_.get()});
  view->files = made.files;

  // The window's handlers hold these by reference, so they have to stay alive for as long as a
  // handler can run.
  std::vector<uint8_t> pixels;
  bool closed = false;
  gx::WindowHandlers handlers;
  handlers.frame = [&](gx::Frame& f) { view->layout(*session, f.context()); };
  // Overwritten after every rendered frame, so the pixel checks below see the latest one.
  handlers.rendered = [&](gx::Window& w) { pixels = w.readPixels(0, 0, kW, kH); };
  handlers.destroy = [&](gx::Window&, const gx::DestroyEvent&) {
    session->disconnect();  // the window's close ends its session: "bye" on the link
    closed = true;
  };
  auto window = app->open({.title = "session", .widthDp = kW, .heightDp = kH}, std::move(handlers));
  ASSERT_TRUE(window.has_value()) << window.error().text();
  if ((*window)->sizePx() != gx::Point{kW, kH}) GTEST_SKIP() << "the display scales windows; pixel checks assume 1:1";
  // The session is handed only the invalidator, which lets a change in its state ask for a new
  // frame.
  session->setInvalidate([redraw = (*window)->invalidator()] { redraw(); });

  // Connecting runs as its own task, leaving this thread free to pump the window. The task's copy
  // of the shared pointer keeps the session alive until connect() returns.
  ASSERT_TRUE(base::go("connect", [session] { session->connect(); }));
  ASSERT_TRUE(pump(*app, [&] { return session->state() == kStateConnected; })) << session->errMsg();

  // The host streams the pattern as JPEG tiles.
  auto hostSession = (*host)->latestSession();
  ASSERT_NE(hostSession, nullptr);
  const auto pattern = videofeed::testPattern(kPictureW, kPictureH, 0);
  ASSERT_TRUE(hostSession->send(1, videofeed::sizePayload(kPictureW, kPictureH)));
  for (const auto& payload : videofeed::jpegTilePayloads(pattern, 64, 100)) ASSERT_TRUE(hostSession->send(1, payload));
  // This only shows that a picture of known size has been drawn, not that its last tile has
  // arrived.
  ASSERT_TRUE(pump(*app, [&] { return view->pictureOpId != 0 && session->scr().size().ok; }));
  // A few more frames so the last tiles are in the picture that was read back.
  for (int i = 0; i < 10; ++i) {
    (*window)->invalidate();
    app->runOnce(std::chrono::steady_clock::now() + 30ms);
  }
  ASSERT_FALSE(pixels.empty());
  testsupport::writeReadbackPng(pixels, kW, kH, "ZVN_SESSION_PNG_DIR", "session_connected.png");

  // Where the picture lies: fitted into the stage, centred.
  const auto stage = areaOf(**window, view->screenTag.tag());
  ASSERT_TRUE(stage.has_value());
  // The smaller ratio wins, so the whole picture fits. For a stage of 1040 by 600, the ratios are
  // 1.625 and about 1.667; at 1.625 the picture is 1040 by 585, K is 0 and L is 15 / 2 = 7, since
  // the margins are halved as whole pixels.
  const double W = stage->w(), H = stage->h();
  const double scale = std::min(W / kPictureW, H / kPictureH);
  const int64_t m = int64_t(kPictureW * scale), t = int64_t(kPictureH * scale);
  const double K = double((int64_t(W) - m) / 2), L = double((int64_t(H) - t) / 2);
  int probed = 0, matched = 0;
  // Samples every third row and fifth column of 16-pixel blocks: 8 rows by 8 columns, 64 probes.
  // Block centres stay clear of the edges, where JPEG and scaling blend neighbouring colours.
  for (int by = 0; by < kPictureH / 16; by += 3) {
    for (int bx = 0; bx < kPictureW / 16; bx += 5) {
      const int px = bx * 16 + 8, py = by * 16 + 8;
      // The 0.5 aims at the middle of the source pixel once it is scaled: at 1.625, pixel 8 lands
      // 13.8 pixels from the picture's edge.
      const int wx = int(stage->min.x + K + (px + 0.5) * scale), wy = int(stage->min.y + L + (py + 0.5) * scale);
      // Readback rows run from the bottom up, so window row 0 is buffer row 679. Each pixel takes
      // four bytes.
      const size_t at = (size_t(kH - 1 - wy) * kW + size_t(wx)) * 4;
      const uint8_t* want = pattern.row(py) + size_t(px) * 4;
      ++probed;
      bool close = true;
      // JPEG is lossy, so each colour channel may differ by up to 8; the fourth byte is not
      // compared.
      for (int ch = 0; ch < 3; ++ch) close = close && std::abs(int(pixels[at + size_t(ch)]) - int(want[ch])) <= 8;
      if (close) ++matched;
    }
  }
  // Without a minimum, a loop that probed nothing would satisfy the equality below.
  EXPECT_GE(probed, 20);
  EXPECT_EQ(matched, probed) << "block centres of the pattern differ on screen";

  // A click at the picture's centre, through the window's input.
  const gx::PointF centre{float(stage->min.x + K + double(m) / 2), float(stage->min.y + L + double(t) / 2)};
  auto& core = (*window)->core();
  core.queue({.kind = gx::RawEvent::PointerMove, .pos = centre});
  core.queue({.kind = gx::RawEvent::PointerButton, .pos = centre, .button = gx::kButtonPrimary, .down = true});
  core.queue({.kind = gx::RawEvent::PointerButton, .pos = centre, .button = gx::kButtonPrimary, .down = false});
  (*window)->invalidate();
  auto& log = (*host)->log();
  // Waits for at least two messages; the exact count is asserted afterwards, so a surplus one
  // already logged fails the test.
  ASSERT_TRUE(pump(*app, [&] { return log.count(fakehost::isInbound("button")) >= 2; }));
  std::vector<std::string> buttons;
  for (const auto& entry : log.entries()) {
    if (entry.direction == fakehost::Direction::In && entry.kind() == "button") buttons.push_back(wire::encode(*entry.msg));
  }
  ASSERT_EQ(buttons.size(), 2u);
  // Compared as parsed JSON, so the order of the fields does not matter. The picture's centre
  // becomes 0.5 on both axes whatever the stage size, and the release is recognised by having no
  // "down" field.
  EXPECT_EQ(*base::parseJson(buttons[0]), *base::parseJson(R"({"kind":"button","down":true,"x":0.5,"y":0.5})"));
  EXPECT_EQ(*base::parseJson(buttons[1]), *base::parseJson(R"({"kind":"button","x":0.5,"y":0.5})"));

  (*window)->close();
  // The destroy handler sets the flag, so the loop has to keep running after close() for it to be
  // seen.
  ASSERT_TRUE(pump(*app, [&] { return closed; }));
  // The message crosses a connection and may arrive after the window is gone, hence the wait. The
  // host is stopped only afterwards, or it could not receive it.
  EXPECT_TRUE(log.waitFor(fakehost::isInbound("bye"), 10s).has_value());
  (*host)->stop();
}

}  // namespace
}  // namespace viewerapp
