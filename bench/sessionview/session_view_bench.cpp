// The session tab's frame costs, headless: one whole frame of a connected tab whose picture
// changes every frame, as at 60 fps, at 1920 × 1080 and 3840 × 2160, with one 64 × 64 tile
// changed (goal at 4K: at most 0.1 ms per frame) and with the whole picture changed (goal at 4K:
// at most 2 ms); the picture's decoding is not part of it (the receive task does it), nor is the
// GPU's work, but the texture upload is: a counting stand-in takes the renderer's place and is
// sent the same pixels, which it copies as a driver that keeps textures in main memory does. Then
// the uploads per changed and per unchanged frame (goal: 1 and 0) and the bytes a one-tile change
// sends, and the frames an idle connected tab with a still picture draws over ten seconds of
// simulated time (goal: 0 per second).
// The frame costs and their floor run five times each, in a random order among one another, and
// report their median, so that a machine whose load changes during the run moves them alike; at
// the end each 4K goal is printed beside the plain copy of the picture, with the machine's load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/page_buffer.h"
#include "gx/headless.h"
#include "support/bench_session.h"
#include "videofeed/videofeed.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"
#include "vtransport/memory_pipe.h"

namespace {

using namespace std::chrono_literals;


// A connected session over an in-memory keyed link (nobody plays the host; the shared set-up of
// support/bench_session.h) and its tab, showing a picture of width × height.
struct Session {
  explicit Session(int32_t width = 1920, int32_t height = 1080)
      : app(linked.app), view(linked.view), harness(linked.harness) {
    app->setInvalidate([this] { ++redraws; });
    harness.core().setRenderer(&gpu);
    const auto picture = videofeed::testPattern(width, height, 0);
    app->onFrame(videofeed::sizePayload(uint16_t(width), uint16_t(height)));
    for (const auto& payload : videofeed::jpegTilePayloads(picture, 256, 90)) app->onFrame(payload);
    tile = videofeed::jpegTilePayloads(videofeed::crop(picture, 0, 0, 64, 64), 64, 90).front();
    for (int frame = 0; frame < 2; ++frame) {
      wholePictures[frame] = videofeed::jpegTilePayloads(videofeed::testPattern(width, height, frame + 1),
                                                         std::max(width, height), 80, videofeed::Sampling::half420)
                                 .front();
    }
    harness.settle(ui());
  }
  ~Session() { harness.core().setRenderer(nullptr); }

  gx::FrameHandler ui() { return linked.ui(); }
  // One new tile: the framebuffer changed, as a video frame changes it.
  void changePicture() { app->onFrame(tile); }
  // A new picture over all of it (two pictures by turns).
  void changeWholePicture() { app->onFrame(wholePictures[wholeTurn++ % 2]); }

  benchsupport::LinkedSession linked;
  std::shared_ptr<viewerapp::App>& app;
  std::unique_ptr<viewerapp::ui>& view;
  gx::Harness& harness;
  gx::CountingRenderer gpu;
  std::vector<uint8_t> tile;
  std::array<std::vector<uint8_t>, 2> wholePictures;
  int wholeTurn = 0;
  int redraws = 0;
};

enum class Change : int64_t { Tile, Whole };

constexpr int kRepetitions = 5;

// Arguments: the picture's width and height, and what changes before each frame.
void BM_ConnectedFramePictureChanging(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
  const auto change = static_cast<Change>(state.range(2));
  Session s(width, height);
  const int64_t bytesBefore = s.gpu.uploadedBytes;
  for (auto _ : state) {
    state.PauseTiming();
    if (change == Change::Tile) {
      s.changePicture();
    } else {
      s.changeWholePicture();
    }
    state.ResumeTiming();
    s.harness.frame(s.ui());
  }
  state.counters["vertices"] = s.harness.vertexCount();
  state.counters["upload_bytes_per_frame"] =
      double(s.gpu.uploadedBytes - bytesBefore) / double(std::max<int64_t>(state.iterations(), 1));
  state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " picture, " +
                 (change == Change::Tile ? "one 64x64 tile" : "the whole picture") + " changed every frame");
}
BENCHMARK(BM_ConnectedFramePictureChanging)
    ->Args({1920, 1080, int64_t(Change::Tile)})
    ->Args({3840, 2160, int64_t(Change::Tile)})
    ->Args({1920, 1080, int64_t(Change::Whole)})
    ->Args({3840, 2160, int64_t(Change::Whole)})
    ->MinTime(0.2)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMicrosecond);

// The floor of a frame whose whole picture changed: the one copy of its bytes that an upload is
// (what the stand-in for the GPU does with them), between two buffers of the picture's size.
void BM_PictureCopy(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0)) * size_t(state.range(1)) * 4;
  auto from = base::PageBuffer::zeroed(bytes), to = base::PageBuffer::zeroed(bytes);
  if (!from || !to) return state.SkipWithError("no memory");
  std::memset(from->data(), 1, bytes);
  std::memset(to->data(), 2, bytes);
  for (auto _ : state) {
    std::memcpy(to->data(), from->data(), bytes);
    benchmark::DoNotOptimize(to->data());
    benchmark::ClobberMemory();
  }
  state.counters["GB/s"] = benchmark::Counter(double(bytes) * double(state.iterations()) / 1e9,
                                              benchmark::Counter::kIsRate);
  state.SetLabel(std::to_string(state.range(0)) + "x" + std::to_string(state.range(1)) + " picture, one copy");
}
BENCHMARK(BM_PictureCopy)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->MinTime(0.2)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMicrosecond);

// Sixty frames: every second one follows a change of the picture.
void BM_UploadsPerFrame(benchmark::State& state) {
  Session s;
  int64_t changed = 0, still = 0, uploadsChanged = 0, uploadsStill = 0, bytesChanged = 0;
  for (auto _ : state) {
    for (int i = 0; i < 60; ++i) {
      const bool change = i % 2 == 0;
      if (change) s.changePicture();
      const int64_t before = s.gpu.uploads, bytesBefore = s.gpu.uploadedBytes;
      s.harness.frame(s.ui());
      (change ? uploadsChanged : uploadsStill) += s.gpu.uploads - before;
      if (change) bytesChanged += s.gpu.uploadedBytes - bytesBefore;
      ++(change ? changed : still);
    }
  }
  state.counters["uploads_per_changed_frame"] = double(uploadsChanged) / double(changed);
  state.counters["uploads_per_still_frame"] = double(uploadsStill) / double(still);
  state.counters["bytes_per_changed_frame"] = double(bytesChanged) / double(changed);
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

// The machine's load averages (/proc/loadavg), figures are set beside it.
std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return " " + one + ", " + five + ", " + fifteen + "\n";
}

// Keeps the medians of the frame costs and of their floor while the console shows every run, so
// that the goals can be set beside their anchor at the end.
class GoalReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median" && !run.error_occurred) {
        const std::string name = run.run_name.function_name + "/" + run.run_name.args;
        microseconds_[name] = run.GetAdjustedCPUTime() * toMicroseconds(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::optional<double> micros(const std::string& name) const {
    auto found = microseconds_.find(name);
    if (found == microseconds_.end()) return std::nullopt;
    return found->second;
  }

 private:
  static double toMicroseconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1e-3;
      case benchmark::kMillisecond: return 1e3;
      case benchmark::kSecond: return 1e6;
      default: return 1;
    }
  }
  std::map<std::string, double> microseconds_;
};

void printGoals(const GoalReporter& reporter) {
  const auto copy = reporter.micros("BM_PictureCopy/3840/2160");
  const std::string frameRun = "BM_ConnectedFramePictureChanging/3840/2160/";
  struct Goal {
    const char* what;
    std::string run;
    double goalMicros;
  };
  const Goal goals[] = {
      {"3840x2160, one 64x64 tile changed", frameRun + std::to_string(int64_t(Change::Tile)), 100},
      {"3840x2160, the whole picture changed", frameRun + std::to_string(int64_t(Change::Whole)), 2000},
  };
  for (const Goal& goal : goals) {
    const auto ours = reporter.micros(goal.run);
    if (!ours) {
      std::printf("goal: %s: no figure\n", goal.what);
      continue;
    }
    std::printf("goal: %s: %.1f µs CPU per frame (goal ≤ %.0f µs) %s", goal.what, *ours, goal.goalMicros,
                *ours <= goal.goalMicros ? "met" : "NOT met");
    if (copy) std::printf("; one plain copy of the picture %.1f µs, ratio %.2f", *copy, *ours / *copy);
    std::printf("\n");
  }
}

}  // namespace

// The repetitions interleave unless the command line says otherwise (a later flag wins).
int main(int argc, char** argv) {
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc + 1);  // with the null at the end
  args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printGoals(reporter);
  std::printf("goal: load while measured:%s", loadAverage().c_str());
  benchmark::Shutdown();
  return 0;
}
