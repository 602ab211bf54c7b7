// The session tab's frame costs, headless: one whole frame of a connected tab whose 1920 × 1080
// picture changes every frame, as at 60 fps (goal: at most 2 ms per frame; the GPU upload is not
// part of it — a counting stand-in takes the renderer's place), the uploads per changed and per
// unchanged frame (goal: 1 and 0), and the frames an idle connected tab with a still picture
// draws over ten seconds of simulated time (goal: 0 per second).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "e2e/e2e.h"
#include "gx/headless.h"
#include "platform/fake_credential_store.h"
#include "support/bench_scratch.h"
#include "theme/theme_state.h"
#include "videofeed/videofeed.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"
#include "vtransport/memory_pipe.h"

namespace {

using namespace std::chrono_literals;


// A connected session over an in-memory keyed link (nobody plays the host) and its tab.
struct Session {
  Session() {
    themeState = benchsupport::darkSystemTheme(scratch.path());
    viewerapp::setZVNHomeTheme(theme::Mode::Nightshine, *themeState);

    viewerapp::PrefsStoreOptions prefsOptions;
    prefsOptions.path = scratch.path() + "/prefs.json";
    prefsOptions.credentials = std::make_shared<platform::FakeCredentialStore>();
    prefsOptions.setQuiet = [](bool) {};
    prefs = std::make_unique<viewerapp::PrefsStore>(std::move(prefsOptions));
    keys = std::make_unique<viewerapp::KeyStore>(*prefs);

    viewerapp::AppServices services;
    services.prefs = prefs.get();
    services.keys = keys.get();
    services.registry = &registry;
    services.quiet = [](std::string_view) {};
    services.selfMirror = [](std::string_view, int64_t) { return false; };
    app = viewerapp::newApp("10.0.0.5", 9150, "viewer-bench", true, services);
    app->setInval([this] { ++redraws; });

    auto [viewerEnd, hostEnd] = vtransport::memoryPipe();
    host = hostEnd;
    auto link = viewerapp::client::make(viewerEnd, {});
    e2e::DirectionKeys directions;
    for (size_t i = 0; i < directions.send.size(); ++i) {
      directions.send[i] = uint8_t(i + 1);
      directions.receive[i] = uint8_t(0xA0 + i);
    }
    (void)link->installKeys(directions, "bench", e2e::Key{});
    app->setState(viewerapp::kStateConnecting, "");
    (void)app->startSession(link);
    wire::Msg consent;
    consent.Kind = "consent";
    consent.State = "accepted";
    app->onCtrl(consent);

    view = viewerapp::newUI(app->host(), app->port(), 1, {.prefs = prefs.get(), .theme = themeState.get()});
    harness.core().setRenderer(&gpu);
    const auto picture = videofeed::testPattern(1920, 1080, 0);
    app->onFrame(videofeed::sizePayload(1920, 1080));
    for (const auto& payload : videofeed::jpegTilePayloads(picture, 256, 90)) app->onFrame(payload);
    tile = videofeed::jpegTilePayloads(videofeed::crop(picture, 0, 0, 64, 64), 64, 90).front();
    harness.settle(ui());
  }
  ~Session() {
    harness.core().setRenderer(nullptr);
    app->disconnect();
  }

  gx::FrameHandler ui() {
    return [this](gx::Frame& f) { view->layout(*app, f.context()); };
  }
  // One new tile: the framebuffer changed, as a video frame changes it.
  void changePicture() { app->onFrame(tile); }

  benchsupport::ScratchDir scratch;
  std::unique_ptr<theme::ThemeState> themeState;
  std::unique_ptr<viewerapp::PrefsStore> prefs;
  std::unique_ptr<viewerapp::KeyStore> keys;
  viewerapp::LiveRegistry registry;
  std::shared_ptr<viewerapp::App> app;
  std::shared_ptr<vtransport::MemoryTransport> host;
  std::unique_ptr<viewerapp::ui> view;
  gx::Harness harness{gx::Harness::Options{.size = {1920, 1200}}};
  gx::CountingRenderer gpu;
  std::vector<uint8_t> tile;
  int redraws = 0;
};

void BM_ConnectedFramePictureChanging(benchmark::State& state) {
  Session s;
  for (auto _ : state) {
    state.PauseTiming();
    s.changePicture();
    state.ResumeTiming();
    s.harness.frame(s.ui());
  }
  state.counters["vertices"] = s.harness.vertexCount();
  state.SetLabel("1920x1080 picture, changed every frame");
}
BENCHMARK(BM_ConnectedFramePictureChanging)->Unit(benchmark::kMicrosecond);

// Sixty frames: every second one follows a change of the picture.
void BM_UploadsPerFrame(benchmark::State& state) {
  Session s;
  int64_t changed = 0, still = 0, uploadsChanged = 0, uploadsStill = 0;
  for (auto _ : state) {
    for (int i = 0; i < 60; ++i) {
      const bool change = i % 2 == 0;
      if (change) s.changePicture();
      const int64_t before = s.gpu.uploads;
      s.harness.frame(s.ui());
      (change ? uploadsChanged : uploadsStill) += s.gpu.uploads - before;
      ++(change ? changed : still);
    }
  }
  state.counters["uploads_per_changed_frame"] = double(uploadsChanged) / double(changed);
  state.counters["uploads_per_still_frame"] = double(uploadsStill) / double(still);
}
BENCHMARK(BM_UploadsPerFrame)->Iterations(3)->Unit(benchmark::kMillisecond);

// Ten seconds of a connected tab with a still picture in steps of 16 ms: a frame is drawn only when
// the last one asked for another, asked for a time that has come, or the session asked to redraw.
void BM_IdleConnectedFramesPerSecond(benchmark::State& state) {
  Session s;
  int drawn = 0;
  for (auto _ : state) {
    drawn = 0;
    s.redraws = 0;
    for (int step = 0; step < 625; ++step) {
      s.harness.clock().advance(16ms);
      const auto wake = s.harness.core().wakeAt();
      const bool due = s.harness.core().wantsFrame() || (wake && *wake <= s.harness.clock().now()) || s.redraws > 0;
      s.redraws = 0;
      if (!due) continue;
      s.harness.frame(s.ui());
      ++drawn;
    }
  }
  state.counters["idle_fps"] = double(drawn) / 10.0;
}
BENCHMARK(BM_IdleConnectedFramesPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
