// The Connect page's lower cards at their busiest, headless: one whole home frame (measuring pass
// of the side-by-side cards included) with six recent computers beside 256 LAN hosts, in the
// scrolling side-by-side layout and in the fill layout (goal: at most 1.5 ms each); and the frames
// an idle Connect page asks for over ten seconds of (simulated) time while a presence watch runs
// (goal: 0 per second).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "gx/headless.h"
#include "support/bench_scratch.h"
#include "theme/theme_state.h"
#include "viewerapp/home/home_page.h"

namespace {

using namespace std::chrono_literals;

struct Bench {
  explicit Bench(gx::Point size, int peers) : harness(gx::Harness::Options{.size = size}) {
    themeState = benchsupport::darkSystemTheme(scratch.path());
    viewerapp::zvnHomePrefs prefs;
    for (int i = 0; i < 6; ++i) {
      viewerapp::zvnRecent recent;
      recent.Target = i % 2 == 0 ? std::to_string(1234567000 + i) : "10.0.0." + std::to_string(i + 1);
      recent.LastUsed = viewerapp::zvnTime::local(harness.clock().wallNow() - std::chrono::hours(20 * i));
      recent.Key = i == 1 ? "k3y" : "";
      prefs.Recents.push_back(recent);
    }
    const std::string prefsFile = scratch.path() + "/ZVN/desktop.json";
    (void)viewerapp::saveZVNHomePrefs(prefs, prefsFile);

    viewerapp::zvnHomeOptions options;
    options.services.prefsFile = prefsFile;
    options.services.clock = &harness.clock();
    // A watch that holds its subscription quietly until stopped, as an idle relay does.
    options.services.relayWatch = [this](const std::vector<std::string>&, std::stop_token stop,
                                         const std::function<void(viewerapp::PresenceMap)>&) -> base::Status {
      std::unique_lock lock(watchMu);
      watchCv.wait(lock, stop, [] { return false; });
      return base::ok();
    };
    options.services.discoverPeers = [](base::Duration) -> base::Result<std::vector<viewerapp::peerInfo>> {
      return std::vector<viewerapp::peerInfo>{};
    };
    options.theme = themeState.get();
    options.hostAvailable = [] { return true; };
    options.quietLogOn = [] { return false; };
    options.setQuietLog = [](bool) {};
    options.setUIScale = [](double) {};
    options.setLang = [](const std::string&) {};
    options.legacyTheme = [] { return std::nullopt; };
    options.loadLanguage = [] {};
    options.nickFor = [](std::string_view target) { return target == "10.0.0.2" ? std::string("Front desk") : ""; };
    options.setNick = [](std::string_view, const std::vector<std::string>&) {};
    options.bookName = [](std::string_view) { return std::string(); };
    home = viewerapp::newZVNHome(
        [this] { ++redraws; }, [](const std::string&, const std::string&, std::function<void()>) {}, options);
    home->state->update([&](viewerapp::zvnHomeFields& f) {
      for (int i = 0; i < peers; ++i) {
        viewerapp::peerInfo peer;
        peer.ID = std::to_string(2000000000 + i);
        peer.Name = "host-" + std::to_string(i);
        peer.IP = "10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
        peer.Port = 9150;
        peer.Version = "2.4.1";
        f.lanPeers.push_back(peer);
      }
      f.lanScanned = true;
      f.lanScannedAt = harness.clock().wallNow();
      f.recentOnline = {{"1234567000", true}, {"1234567002", false}};
    });
    harness.settle(ui());
  }
  ~Bench() { home.reset(); }

  gx::FrameHandler ui() {
    return [this](gx::Frame& f) { home->layout(f.context()); };
  }

  benchsupport::ScratchDir scratch;
  gx::Harness harness;
  std::unique_ptr<theme::ThemeState> themeState;
  std::mutex watchMu;
  std::condition_variable_any watchCv;
  std::unique_ptr<viewerapp::zvnHome> home;
  int redraws = 0;
};

void BM_ConnectCardsFrame(benchmark::State& state) {
  const bool fill = state.range(0) == 1;
  // 1040 × 500: too short to fill, so the cards stand side by side padded; 1040 × 680 fills.
  Bench bench(fill ? gx::Point{1040, 680} : gx::Point{1040, 500}, 256);
  for (auto _ : state) bench.harness.frame(bench.ui());
  state.counters["vertices"] = bench.harness.vertexCount();
  state.SetLabel(fill ? "fill layout, 6 recents, 256 LAN hosts" : "side by side, 6 recents, 256 LAN hosts");
}
BENCHMARK(BM_ConnectCardsFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Ten seconds of an idle Connect page in steps of 16 ms with the presence watch running: a frame
// is drawn only when the last one asked for another, asked for a time that has come, or something
// requested a redraw.
void BM_ConnectIdleWithWatchFramesPerSecond(benchmark::State& state) {
  Bench bench({1040, 680}, 3);
  int drawn = 0;
  for (auto _ : state) {
    drawn = 0;
    for (int step = 0; step < 625; ++step) {
      bench.harness.clock().advance(16ms);
      const auto wake = bench.harness.core().wakeAt();
      const bool due = bench.harness.core().wantsFrame() || (wake && *wake <= bench.harness.clock().now()) ||
                       bench.redraws > 0;
      bench.redraws = 0;
      if (!due) continue;
      bench.harness.frame(bench.ui());
      ++drawn;
    }
  }
  state.counters["idle_fps"] = double(drawn) / 10.0;
  state.counters["watching"] = bench.home->state->frame().watchKey.empty() ? 0 : 1;
}
BENCHMARK(BM_ConnectIdleWithWatchFramesPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
