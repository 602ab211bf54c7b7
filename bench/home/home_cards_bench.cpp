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

#include "support/bench_home.h"

namespace {

using namespace std::chrono_literals;

struct Bench : benchsupport::HomeScreen {
  explicit Bench(gx::Point size, int peers) : HomeScreen(size) {
    viewerapp::zvnHomeOptions options = homeOptions();
    viewerapp::zvnHomePrefs prefs;
    for (int i = 0; i < 6; ++i) {
      viewerapp::zvnRecent recent;
      recent.Target = i % 2 == 0 ? std::to_string(1234567000 + i) : "10.0.0." + std::to_string(i + 1);
      recent.LastUsed = viewerapp::zvnTime::local(harness.clock().wallNow() - std::chrono::hours(20 * i));
      recent.Key = i == 1 ? "k3y" : "";
      prefs.Recents.push_back(recent);
    }
    (void)viewerapp::saveZVNHomePrefs(prefs, options.services.prefsFile);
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
    options.nickFor = [](std::string_view target) { return target == "10.0.0.2" ? std::string("Front desk") : ""; };
    options.setNick = [](std::string_view, const std::vector<std::string>&) {};
    options.bookName = [](std::string_view) { return std::string(); };
    open(options);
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
  // The home's watch task waits on these: it goes before them.
  ~Bench() { home.reset(); }

  std::mutex watchMu;
  std::condition_variable_any watchCv;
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
  for (auto _ : state) drawn = bench.idleFrames(625);
  state.counters["idle_fps"] = double(drawn) / 10.0;
  state.counters["watching"] = bench.home->state->frame().watchKey.empty() ? 0 : 1;
}
BENCHMARK(BM_ConnectIdleWithWatchFramesPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
