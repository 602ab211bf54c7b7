// A home page on the headless harness: a private theme state with a chosen system appearance,
// a temporary preferences file, fakes for the probe's TCP dial, the quiet log, the viewer
// preferences and the host program search, and a recording session opener.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gx/headless.h"
#include "support/gx_ops.h"
#include "support/temp_dir.h"
#include "theme/theme_state.h"
#include "viewerapp/home/home_page.h"

namespace viewerapp::home_page_testing {

using namespace std::chrono_literals;
using gx::detail::OpKind;

inline gx::Color hex(uint32_t rgb) { return gx::Color::rgb(rgb); }

inline zvnRecent recentOf(std::string target, std::string key = {}) {
  zvnRecent r;
  r.Target = std::move(target);
  r.Key = std::move(key);
  return r;
}

inline peerInfo peerAt(std::string ip, int64_t port, std::string id = {}) {
  peerInfo p;
  p.ID = std::move(id);
  p.IP = std::move(ip);
  p.Port = port;
  return p;
}

// A TCP dial that answers as told; while held, every dial waits until released (bounded).
class FakeDial {
 public:
  base::Status dial(const std::string& address) {
    std::unique_lock lock(mu_);
    dialled_.push_back(address);
    changed_.wait_for(lock, 5s, [this] { return !held_; });
    if (fail_) return base::fail("dial: connection refused");
    return base::ok();
  }
  void hold(bool held) {
    {
      std::lock_guard lock(mu_);
      held_ = held;
    }
    changed_.notify_all();
  }
  void failWith(bool fail) {
    std::lock_guard lock(mu_);
    fail_ = fail;
  }
  std::vector<std::string> dialled() {
    std::lock_guard lock(mu_);
    return dialled_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool held_ = false;
  bool fail_ = false;
  std::vector<std::string> dialled_;
};

struct Opened {
  std::string target, key;
  bool operator==(const Opened&) const = default;
};

class HomePageTest : public ::testing::Test {
 protected:
  HomePageTest() {
    theme::ThemeOptions themeOptions;
    themeOptions.dataPath = [dir = temp_.path()](std::string_view name) { return dir + "/" + std::string(name); };
    themeOptions.probe = [this] { return system_.load(); };
    theme_ = std::make_unique<theme::ThemeState>(themeOptions);
  }
  ~HomePageTest() override {
    home_.reset();
    setZVNHomeTheme(theme::Mode::Nightshine, *theme_);
  }

  zvnHomeOptions options() {
    zvnHomeOptions o;
    o.services.prefsFile = temp_.file("config/ZVN/desktop.json");
    o.services.clock = &harness().clock();
    o.services.userE2EKey = [] { return std::string(); };  // no default key of the user's own
    o.services.e2eKeyFor = [](const std::string&) { return std::string(kBuiltInE2EKey); };  // nor one per target
    o.services.dialTCP = [this](const std::string& address, base::Duration, std::stop_token) {
      return dial_.dial(address);
    };
    // A LAN scan ("Refresh", the rail's Connect) here finds nobody, at once.
    o.services.discoverPeers = [](base::Duration) -> base::Result<std::vector<peerInfo>> {
      return std::vector<peerInfo>{};
    };
    o.theme = theme_.get();
    o.hostAvailable = [this] { return hostFound_.load(); };
    o.quietLogOn = [this] { return quietOn_.load(); };
    o.setQuietLog = [this](bool on) {
      quietOn_ = on;
      quietSwitches_.fetch_add(1);
    };
    o.setUIScale = [this](double scale) { scales_.push_back(scale); };
    o.setLang = [this](const std::string& code) { langs_.push_back(code); };
    o.legacyTheme = [this] { return legacyTheme_; };
    o.loadLanguage = [this] { languageLoads_.fetch_add(1); };
    if (customize_) customize_(o);
    return o;
  }

  gx::Harness& harness() {
    if (!harness_) harness_ = std::make_unique<gx::Harness>(gx::Harness::Options{.size = size_});
    return *harness_;
  }

  zvnHome& makeHome() {
    harness();
    home_ = newZVNHome([this] { redraws_.fetch_add(1); },
                       [this](const std::string& target, const std::string& key) {
                         opened_.push_back({target, key});
                         if (onOpen_) onOpen_(target, key);
                       },
                       options());
    return *home_;
  }

  gx::FrameHandler ui() {
    return [this](gx::Frame& f) { home_->layout(f.context()); };
  }
  void frame() { harness().frame(ui()); }
  void settle() { harness().settle(ui()); }

  std::vector<testsupport::Drawn> drawn() { return testsupport::flatten(harness().ops()); }
  std::string text() { return testsupport::joinedText(drawn()); }
  bool shows(const std::string& what) { return text().find(what) != std::string::npos; }
  // The first text operation drawing exactly this text in the last frame.
  std::optional<testsupport::Drawn> textOp(const std::string& what) {
    for (const auto& d : drawn()) {
      if (d.kind == OpKind::Text && d.text == what) return d;
    }
    return std::nullopt;
  }
  // The first text operation drawing exactly this text with its top-left corner inside `area`.
  std::optional<testsupport::Drawn> textOpIn(const std::string& what, const gx::RectF& area) {
    for (const auto& d : drawn()) {
      if (d.kind == OpKind::Text && d.text == what && area.contains(d.rect.min)) return d;
    }
    return std::nullopt;
  }
  // The first text operation drawing exactly this text on the page, right of the rail (the rail's
  // footer repeats some of the page's texts, the sharing state's among them).
  std::optional<testsupport::Drawn> pageTextOp(const std::string& what) {
    const float railRight = harness().options().metric.dpf(kRailWidthDp);
    for (const auto& d : drawn()) {
      if (d.kind == OpKind::Text && d.text == what && d.rect.min.x >= railRight) return d;
    }
    return std::nullopt;
  }
  // The size a text op of this weight and sp size carries (the font's line height, in pixels).
  float drawnSize(gx::Weight weight, float sp) {
    return harness().core().fonts().get(home_->th.font(weight), harness().options().metric.spf(sp)).size;
  }
  // The hit area of a tag in the last frame.
  std::optional<gx::RectF> areaOf(gx::Tag tag) {
    for (const gx::HitArea& a : harness().areas()) {
      if (a.tag == tag) return a.rect;
    }
    return std::nullopt;
  }
  // Clicks a control where the last frame drew it; a control it did not draw fails the test.
  // The window takes a press and its release in separate frames: this runs the press's frame,
  // and the next frame takes the release and acts on the click.
  void clickOn(gx::Tag tag) {
    auto clicked = harness().clickOn(tag);
    ASSERT_TRUE(clicked) << clicked.error().text();
    frame();
  }
  // Waits (bounded) until the probe started by a connect step has finished.
  bool probeDone() {
    for (int i = 0; i < 500; ++i) {
      if (!home_->state->frame().dialing) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  testsupport::TempDir temp_;
  gx::Point size_{1040, 680};
  std::atomic<theme::Appearance> system_{theme::Appearance::Dark};
  std::unique_ptr<theme::ThemeState> theme_;
  std::unique_ptr<gx::Harness> harness_;
  std::unique_ptr<zvnHome> home_;
  FakeDial dial_;
  std::atomic<bool> hostFound_{true};
  std::atomic<bool> quietOn_{false};
  std::atomic<int> quietSwitches_{0};
  std::vector<double> scales_;
  std::vector<std::string> langs_;
  std::optional<int> legacyTheme_;
  std::atomic<int> languageLoads_{0};
  std::atomic<int> redraws_{0};
  std::vector<Opened> opened_;
  // Runs for each session the home opens, after it is recorded.
  std::function<void(const std::string&, const std::string&)> onOpen_;
  // Changes the options a test's home is made with (services of its own, say).
  std::function<void(zvnHomeOptions&)> customize_;
};

}  // namespace viewerapp::home_page_testing
