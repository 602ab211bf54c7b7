// The desk window's frame costs, headless: one frame of the main window whose top bar holds ten
// tab chips (goal: at most 1 ms), and the frames an idle desk window asks for over ten seconds
// of (simulated) time (goal: 0 per second).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "gx/headless.h"
#include "gx/window.h"
#include "support/bench_home.h"
#include "theme/theme_state.h"
#include "viewerapp/window/desk_process.h"
#include "viewerapp/window/desk_window.h"
#include "viewerapp/window/stored_geometry.h"

namespace {

using namespace std::chrono_literals;

// A window whose frames run on the headless harness; it counts redraw requests.
class BenchWindow final : public gx::Window {
 public:
  gx::Invalidator invalidator() const override { return gx::Invalidator(redraw); }
  void setTitle(const std::string&) override {}
  void setSizeDp(float, float) override {}
  void setMinSizeDp(float, float) override {}
  void setDecorated(bool) override {}
  void setMode(gx::WindowMode) override {}
  void setUiScale(float) override {}
  void minimize() override {}
  void raise() override {}
  void close() override {}
  gx::WindowMode mode() const override { return gx::WindowMode::Windowed; }
  gx::Point sizePx() const override { return {1040, 680}; }
  gx::Point position() const override { return {}; }
  void setPosition(gx::Point) override {}
  gx::PointF pointerOnScreen() const override { return {}; }
  gx::Metric metric() const override { return {}; }
  int number() const override { return 1; }
  std::shared_ptr<platform::OnOwningThread> owningThread() const override { return nullptr; }
  std::string clipboardText() const override { return {}; }
  void setClipboardText(std::string_view) override {}
  std::vector<uint8_t> readPixels(int, int, int, int) override { return {}; }
  gx::WindowCore& core() override { return harness.core(); }

  gx::Harness harness{gx::Harness::Options{.size = {1040, 680}}};
  std::shared_ptr<gx::RedrawState> redraw = std::make_shared<gx::RedrawState>();
};

class NoOpener final : public viewerapp::windowOpener {
 public:
  base::Result<gx::Window*> open(const gx::WindowOptions&, gx::WindowHandlers) override {
    return base::fail("bench: no second window");
  }
};

struct Bench {
  explicit Bench(int tabCount) {
    themeState = benchsupport::darkSystemTheme(scratch.path());
    services.process = &process;
    services.theme = themeState.get();
    services.opener = &opener;
    services.go = [](std::string, std::function<void()>) -> base::Status { return base::ok(); };
    services.geometry = &geometry;
    services.newHome = [this](std::function<void()> redraw, viewerapp::zvnConnectFn connect) {
      viewerapp::zvnHomeOptions options =
          benchsupport::quietHomeOptions(scratch.path(), window.harness.clock(), *themeState);
      options.hostAvailable = [] { return false; };
      return viewerapp::newZVNHome(std::move(redraw), std::move(connect), options);
    };
    services.resolve();
    std::vector<std::unique_ptr<viewerapp::tab>> tabs;
    for (int i = 0; i < tabCount; ++i) tabs.push_back(viewerapp::newTab("10.0.0." + std::to_string(i + 1), 0, true));
    desk = viewerapp::newDeskWindow(services, &window, std::move(tabs), true);
    desk->home = services.newHome([r = window.invalidator()] { r(); }, {});
    desk->homeActive = false;
    viewerapp::runDeskWindow(desk);
    desk->onConfig({.mode = gx::WindowMode::Windowed, .size = {1040, 680}});
    // No window of the bench is on a screen: placement gives up after its tries, before any
    // frame is timed.
    for (int i = 0; i <= viewerapp::kPlaceTries && !desk->placement.placeDone(); ++i) window.harness.frame(ui());
    window.harness.settle(ui());
    window.redraw->take();
  }

  gx::FrameHandler ui() {
    return [this](gx::Frame& f) { desk->onFrame(f); };
  }

  // The desk reads its folders from the environment: point them at the scratch folder first.
  struct HomeInScratch {
    HomeInScratch() {
      ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
      ::setenv("HOME", dir.path().c_str(), 1);
    }
    const std::string& path() const { return dir.path(); }
    benchsupport::ScratchDir dir;
  } scratch;
  std::unique_ptr<theme::ThemeState> themeState;
  viewerapp::deskProcess process;
  NoOpener opener;
  wingeom::Store store{wingeom::Store::atPath(scratch.path() + "/ZVN/windows.json")};
  viewerapp::winplaceGeometry geometry{store};
  viewerapp::deskServices services;
  BenchWindow window;
  std::shared_ptr<viewerapp::deskWindow> desk;
};

void BM_DeskFrameWithTenTabs(benchmark::State& state) {
  Bench bench(10);
  for (auto _ : state) bench.window.harness.frame(bench.ui());
  state.counters["vertices"] = bench.window.harness.vertexCount();
  state.SetLabel("top bar with 10 chips over the shown tab");
}
BENCHMARK(BM_DeskFrameWithTenTabs)->Unit(benchmark::kMicrosecond);

// Ten seconds of an idle window in steps of 16 ms: a frame is drawn only when the last one asked
// for another, asked for a time that has come, or something requested a redraw.
void BM_DeskIdleFramesPerSecond(benchmark::State& state) {
  Bench bench(3);
  int drawn = 0;
  for (auto _ : state) {
    drawn = 0;
    for (int step = 0; step < 625; ++step) {
      auto& h = bench.window.harness;
      h.clock().advance(16ms);
      const auto wake = h.core().wakeAt();
      const bool due = h.core().wantsFrame() || (wake && *wake <= h.clock().now()) || bench.window.redraw->take();
      if (!due) continue;
      h.frame(bench.ui());
      ++drawn;
    }
  }
  state.counters["idle_fps"] = double(drawn) / 10.0;
}
BENCHMARK(BM_DeskIdleFramesPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
