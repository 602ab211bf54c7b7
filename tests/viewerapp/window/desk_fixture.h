// Desk windows on a fake desktop: sessions over a temporary preference store and a private
// registry (see the session fixture), a private theme state, a recording geometry store, the
// process-wide window state of the test's own, recorded logs and a recorded end of the process.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/scheduler.h"
#include "fake_desktop.h"
#include "support/gx_ops.h"
#include "theme/theme_state.h"
#include "viewerapp/home/home_options_fixture.h"
#include "viewerapp/session/app_fixture.h"
#include "viewerapp/window/desk_process.h"
#include "viewerapp/window/desk_window.h"
#include "viewerapp/window/open_desk_window.h"

namespace viewerapp::desk_testing {

using namespace std::chrono_literals;
using gx::detail::OpKind;

// Lines written by any thread.
class Lines {
 public:
  void add(std::string_view line) {
    std::lock_guard lock(mu_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> all() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  int count(std::string_view line) const {
    std::lock_guard lock(mu_);
    return int(std::count(lines_.begin(), lines_.end(), line));
  }
  std::function<void(std::string_view)> writer() {
    return [this](std::string_view line) { add(line); };
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// A geometry store in memory that records what the windows asked of it.
class FakeGeometry final : public deskGeometry {
 public:
  std::optional<storedGeometry> get(const std::string&) override { return resetFlag ? std::nullopt : stored; }
  void putSize(const std::string& name, int w, int h, const std::string& mode) override {
    puts.push_back(base::format("%s %dx%d %s", name, w, h, mode));
  }
  void flush() override { ++flushes; }
  void forget() override {
    ++forgets;
    stored.reset();
  }
  bool fresh(const std::string&) override { return isFresh; }
  bool resetRequested() override { return resetFlag; }
  void reset() override {
    resetFlag = true;
    forget();
  }
  bool openMaximized(const std::string&) override { return opensMaximized; }
  void remember(gx::Window&, const std::string& name) override { remembered.push_back(name); }
  bool restore(gx::Window&, const std::string&) override {
    ++restores;
    return restoreWorks;
  }
  std::optional<std::pair<float, float>> firstSize(float) override { return first; }

  std::optional<storedGeometry> stored;
  bool resetFlag = false, isFresh = false, opensMaximized = false, restoreWorks = true;
  std::optional<std::pair<float, float>> first;
  std::vector<std::string> puts, remembered;
  int flushes = 0, forgets = 0, restores = 0;
};

class DeskTest : public testing_support::SessionTest {
 protected:
  DeskTest() : scheduler_(schedulerClock_) {
    theme::ThemeOptions themeOptions;
    themeOptions.dataPath = [dir = temp_.path()](std::string_view name) { return dir + "/" + std::string(name); };
    themeOptions.probe = [] { return theme::Appearance::Dark; };
    theme_ = std::make_unique<theme::ThemeState>(themeOptions);
    theme_->Set(theme::Mode::Nightshine);

    env_.process = &process_;
    env_.theme = theme_.get();
    env_.geometry = &geometry_;
    env_.registry = &registry_;
    env_.prefs = store_.get();
    env_.opener = &desktop_;
    env_.newTab = [this](const std::string& host, int port, bool control) {
      auto t = viewerapp::newTab(host, port, control, services());
      apps_.push_back(t->app);
      return t;
    };
    env_.newHome = [this](std::function<void()> redraw, zvnConnectFn connect) {
      return newZVNHome(std::move(redraw), std::move(connect), homeOptions());
    };
    // A plain body: these tests are about the window, not the session view drawn inside it.
    env_.tabBody = [](tab&, gx::Context& ctx) { return gx::Dims{ctx.cs.max.x, ctx.cs.max.y, 0}; };
    env_.clock = &waitClock_;
    env_.scheduler = &scheduler_;
    env_.exit = [this](int status) {
      std::lock_guard lock(exitMu_);
      exits_.push_back(status);
    };
    env_.log = log_.writer();
    env_.quiet = diag_.writer();
    env_.stderrText = stderr_.writer();
    env_.crashLogPath = [this] { return temp_.file("config/ZVN/viewer-crash.log"); };
    env_.winLogPath = [this] { return winLog_; };
    env_.multiMonitor = [this] { return displays_.load() > 1; };
    env_.spanEnter = [this] {
      spanEnters_++;
      return spanFails_ ? spanResult{0, base::Error("spanwin: no key window to span")} : spanResult{77, std::nullopt};
    };
    env_.spanExit = [this](uintptr_t token) { spanExits_.push_back(token); };
    env_.resolve();
  }

  ~DeskTest() override {
    setZVNHomeTheme(theme::Mode::Nightshine, *theme_);
  }

  zvnHomeOptions homeOptions() {
    zvnHomeOptions o;
    o.services.prefsFile = temp_.file("config/ZVN/desktop.json");
    o.services.clock = &homeClock_;
    o.services.dialTCP = [](const std::string&, base::Duration, std::stop_token) {
      return base::Status(base::fail("dial: refused by the test"));
    };
    o.theme = theme_.get();
    o.hostAvailable = [] { return false; };
    testing_support::leaveSettingsAlone(o);
    return o;
  }

  // The main window with the home page (and a first tab when given), after its first frames.
  std::shared_ptr<deskWindow> openMain(std::unique_ptr<tab> first = nullptr, StartOpts opts = {}) {
    auto desk = openDeskWindow(env_, opts, /*withHome=*/true, std::move(first));
    EXPECT_TRUE(desk) << (desk ? "" : desk.error().text());
    if (!desk) return nullptr;
    desktop_.settle();
    return *desk;
  }
  std::unique_ptr<tab> makeTab(const std::string& host, int port = 0) { return env_.newTab(host, port, true); }

  FakeWindow& windowOf(const deskWindow& desk) { return static_cast<FakeWindow&>(*desk.w); }
  std::vector<testsupport::Drawn> drawn(const deskWindow& desk) {
    return testsupport::flatten(windowOf(desk).harness().ops());
  }
  std::optional<gx::RectF> areaOf(const deskWindow& desk, gx::Tag tag) {
    for (const gx::HitArea& a : windowOf(desk).harness().areas()) {
      if (a.tag == tag) return a.rect;
    }
    return std::nullopt;
  }
  static gx::PointF middle(const gx::RectF& r) { return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }
  // Clicks a control where the window's last frame drew it, then lets the desktop settle; a
  // control it did not draw fails the test.
  void clickOn(const deskWindow& desk, gx::Tag tag, uint8_t button = gx::kButtonPrimary) {
    auto clicked = windowOf(desk).harness().clickOn(tag, button);
    ASSERT_TRUE(clicked) << clicked.error().text();
    desktop_.settle();
  }
  // The topmost drawn shape of a kind whose rectangle holds the point (last frame).
  std::optional<testsupport::Drawn> shapeAt(const deskWindow& desk, OpKind kind, gx::PointF p) {
    std::optional<testsupport::Drawn> found;
    for (const auto& d : drawn(desk)) {
      if (d.kind == kind && d.rect.contains(p)) found = d;
    }
    return found;
  }
  std::vector<testsupport::Drawn> texts(const deskWindow& desk, const std::string& text) {
    std::vector<testsupport::Drawn> out;
    for (const auto& d : drawn(desk)) {
      if (d.kind == OpKind::Text && d.text == text) out.push_back(d);
    }
    return out;
  }
  bool shows(const deskWindow& desk, const std::string& text) { return !texts(desk, text).empty(); }
  // The font size a text of this weight and sp size is drawn at.
  float drawnSize(const deskWindow& desk, const gx::TextTheme& th, gx::Weight weight, float sp) {
    auto& h = windowOf(desk).harness();
    return h.core().fonts().get(th.font(weight), h.options().metric.spf(sp)).size;
  }
  std::vector<int> exits() {
    std::lock_guard lock(exitMu_);
    return exits_;
  }
  // Marks a tab's session connected (its target becomes live).
  void markConnected(tab& t) { t.app->setState(kStateConnected, ""); }

  FakeGeometry geometry_;
  deskProcess process_;
  std::unique_ptr<theme::ThemeState> theme_;
  base::ManualClock homeClock_;
  base::ScaledClock waitClock_{20};  // 900 ms of waiting take 45 ms
  base::ManualClock schedulerClock_;
  base::Scheduler scheduler_;
  deskServices env_;
  Lines log_, diag_, stderr_;
  std::string winLog_;
  std::atomic<int> displays_{1};
  std::atomic<bool> spanFails_{false};
  std::atomic<int> spanEnters_{0};
  std::vector<uintptr_t> spanExits_;
  std::mutex exitMu_;
  std::vector<int> exits_;
  // Last, so it goes first: its windows hold the desks, whose homes' tasks (a LAN scan that
  // outlasts a short test) use the clocks and logs above until they are joined.
  FakeDesktop desktop_;
};

}  // namespace viewerapp::desk_testing
