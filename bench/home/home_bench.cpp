// The home screen's frame costs, headless: one whole home frame (snapshot, input handling, rail,
// Connect page, toast) with the non-scrolling and the scrolling Connect layout, the Share this
// device page with its sessions card and eight chat bubbles, and the Settings page with fifty
// connected viewers (goal: at most 1 ms each); and the frames an idle home asks for over ten
// seconds of (simulated) time (goal: 0 per second). Reveal, the footer's hover pop-overs: one home
// frame with the theme pop-over fully shown (goal: at most 1 ms), and the frames the home asks
// for while the pointer rests on the theme button: the second's delay, the rise, then none until
// the pointer moves (the figure counts the frames after the pop-over stood fully shown; goal: 0).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "support/bench_home.h"
#include "uikit/reveal.h"

namespace {

using namespace std::chrono_literals;

struct Bench : benchsupport::HomeScreen {
  explicit Bench(int recents) {
    viewerapp::zvnHomeOptions options = homeOptions();
    viewerapp::zvnHomePrefs prefs;
    for (int i = 0; i < recents; ++i) {
      viewerapp::zvnRecent recent;
      recent.Target = "10.0.0." + std::to_string(i + 1);
      prefs.Recents.push_back(recent);
    }
    prefs.LastTarget = "10.0.0.1";
    (void)viewerapp::saveZVNHomePrefs(prefs, options.services.prefsFile);
    open(options);
    home->state->update([](viewerapp::zvnHomeFields& f) {
      f.online = true;
      f.host.Viewers = 2;
      f.host.ID = "123456789 0";
    });
    harness.settle(ui());
  }
};

void BM_HomeFrame(benchmark::State& state) {
  Bench bench(int(state.range(0)));
  for (auto _ : state) bench.harness.frame(bench.ui());
  state.counters["vertices"] = bench.harness.vertexCount();
  state.SetLabel(state.range(0) > 0 ? "non-scrolling Connect layout" : "scrolling Connect layout");
}
BENCHMARK(BM_HomeFrame)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

// The host pages as busy as they get: the sessions card and a long chat log (eight bubbles drawn),
// or fifty viewer rows with their buttons.
void BM_HostPageFrame(benchmark::State& state) {
  Bench bench(0);
  const bool share = state.range(0) == 0;
  bench.home->section = share ? viewerapp::kSectionShare : viewerapp::kSectionSettings;
  bench.home->state->update([](viewerapp::zvnHomeFields& f) {
    f.host.InControl = "Ann";
    f.host.BytesUp = 3 << 20;
    f.host.DirectBytes = 1 << 20;
    f.service = {.Supported = true};
    f.autostart = {.Supported = true};
    f.menu = {.Supported = true};
    for (uint64_t i = 0; i < 50; ++i)
      f.sessions.push_back({.ID = i + 1, .Who = "viewer " + std::to_string(i), .Transport = "direct", .Seconds = 600});
    for (int i = 0; i < 40; ++i)
      f.chat.Messages.push_back({.Name = "Ann", .Text = "message number " + std::to_string(i) + " of a long talk",
                                 .TS = 1772633100 + i, .FromHost = i % 3 == 0});
  });
  if (share) {
    bench.home->state->update([](viewerapp::zvnHomeFields& f) { f.sessions.resize(2); });
  }
  bench.harness.settle(bench.ui());
  for (auto _ : state) bench.harness.frame(bench.ui());
  state.counters["vertices"] = bench.harness.vertexCount();
  state.SetLabel(share ? "Share this device: sessions card, 8 bubbles" : "Settings: 50 viewer rows");
}
BENCHMARK(BM_HostPageFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Ten seconds of an idle home in steps of 16 ms: a frame is drawn only when the last one asked
// for another, asked for a time that has come, or something requested a redraw.
void BM_HomeIdleFramesPerSecond(benchmark::State& state) {
  Bench bench(3);
  int drawn = 0;
  for (auto _ : state) drawn = bench.idleFrames(625);
  state.counters["idle_fps"] = double(drawn) / 10.0;
}
BENCHMARK(BM_HomeIdleFramesPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

// Rests the pointer on the theme button until its pop-over stands fully shown; false when the
// button is not drawn or the pop-over never rises.
bool restOnThemeButton(Bench& bench) {
  const auto point = bench.harness.pointOn(&bench.home->themeBtn);
  if (!point) return false;
  bench.harness.move(*point);
  for (int step = 0; step < 200; ++step) {
    bench.harness.clock().advance(16ms);
    bench.harness.frame(bench.ui());
    if (uikit::RevealTable::global().state(&bench.home->themeReveal).t >= 1) return true;
  }
  return false;
}

void BM_HomeFrameWithThemePopover(benchmark::State& state) {
  Bench bench(3);
  if (!restOnThemeButton(bench)) {
    state.SkipWithError("the theme pop-over did not show");
    return;
  }
  for (auto _ : state) bench.harness.frame(bench.ui());
  state.counters["vertices"] = bench.harness.vertexCount();
  state.SetLabel("Reveal: theme pop-over shown");
}
BENCHMARK(BM_HomeFrameWithThemePopover)->Unit(benchmark::kMicrosecond);

// Ten seconds in steps of 16 ms with the pointer resting on the theme button and its pop-over
// fully shown: the frames the home still asks for.
void BM_HomeIdleWithThemePopoverFramesPerSecond(benchmark::State& state) {
  Bench bench(3);
  if (!restOnThemeButton(bench)) {
    state.SkipWithError("the theme pop-over did not show");
    return;
  }
  int drawn = 0;
  for (auto _ : state) {
    bench.redraws = 0;
    drawn = bench.idleFrames(625);
  }
  state.counters["idle_fps"] = double(drawn) / 10.0;
  state.counters["shown"] = uikit::RevealTable::global().state(&bench.home->themeReveal).t;
}
BENCHMARK(BM_HomeIdleWithThemePopoverFramesPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
