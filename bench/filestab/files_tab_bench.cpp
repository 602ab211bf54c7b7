// The Files tab of a connected session window, headless, with 100,000 rows in the remote pane
// and 50 rows in the transfer list (five batches of ten, canceled) below one download that the
// worker has asked the host for and that has not begun:
//   - BM_FilesTabFrame: the CPU of one frame after warm-up, nothing changing (goal: at most 2 ms);
//   - BM_FilesTabFrameWhileDragging: the same while the primary button, pressed on the first local
//     row (on the pane's middle while the pane draws no rows), is dragged to and fro over the
//     remote pane's rows, a move before every frame (goal: 2 ms); the label says which;
//   - BM_IdleFramesPerSecond: with that download canceled too, the frames a window loop draws in
//     five seconds of real time, at most one per 60 Hz refresh and only when one is due: the last
//     frame asked for another, asked for a time that has come, or the session asked for a redraw
//     (goal: 0 per second);
//   - BM_FramesPerSecondWithARunningTransfer: the same while that download runs, the bench
//     playing the host's file channel: "download-begin", then 16 KiB every millisecond, written
//     and hashed by the real receiver (goal: at most 10 per second).
//   - BM_FrameSnapshotWithPanes: what a frame copies out of the session with both panes, beside
//     BM_CopyOfTheRemoteListing, the copy of the 100,000 entries each frame made while the panes'
//     listings were copied rather than shared (the reference: ours should be a small part of it).
//   - BM_FirstFrameOfAMillionRows: the frame that first draws a new listing of a million entries
//     (its rows filtered for the pane, as it came until its sort on a task ends), beside
//     BM_CopyOfAMillionEntries, one copy of them (the reference: the frame should cost about it);
//   - BM_CloseTabOfAMillionRows: letting go of the view of a tab that draws such a listing, what the
//     window's task does when the tab closes (goal: at most 1 s, far less).
// The session runs over an in-memory keyed link that nobody answers (support/bench_session.h):
// the listing and the transfer rows go through the session's own dispatch and transfer queue.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "support/bench_session.h"
#include "viewerapp/files/files.h"
#include "viewerapp/window/frame_snapshot.h"
#include "viewerapp/workspace/files/file_actions.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "wire/codec.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRemoteRows = 100'000;
constexpr int kMillionRows = 1'000'000;
constexpr double kCloseGoalMs = 1000;
constexpr int kTransferRows = 50;
constexpr int kLocalRows = 20;
constexpr int kBatchRows = 10;
constexpr double kFrameGoalMs = 2;
constexpr double kIdleGoalFps = 0;
constexpr double kTransferGoalFps = 10;
constexpr auto kRefresh = std::chrono::nanoseconds(1'000'000'000 / 60);
constexpr auto kQuietDown = 3s;  // longer than any short-lived mark (the pill's "✓" stays 2.5 s)
constexpr auto kSpell = 5s;
constexpr auto kSetupLimit = 10s;
constexpr int64_t kPiece = 16 << 10;  // every millisecond: 16 MB/s, a few hundred MB at most
constexpr int64_t kLiveSize = 8LL << 30;

std::vector<wire::DirEntry> remoteListing(int count = kRemoteRows) {
  std::vector<wire::DirEntry> entries;
  entries.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    const bool folder = i % 10 == 0;
    entries.push_back({.Name = (folder ? "folder-" : "scan-") + std::to_string(i) + (folder ? "" : ".pdf"),
                       .IsDir = folder,
                       .Size = folder ? 0 : int64_t(i) * 1237 % 50'000'000,
                       .Mtime = 1'700'000'000 + int64_t(i) * 61,
                       .Items = folder ? i % 40 : 0});
  }
  return entries;
}

bool waitFor(const std::function<bool()>& done) {
  const auto until = Clock::now() + kSetupLimit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The Files tab of a session whose remote pane lists kRemoteRows entries and whose transfer list
// holds kTransferRows canceled downloads under one the worker runs. `error` says what could not
// be set up.
struct FilesTab {
  FilesTab() {
    s.app->setInvalidate([asked = redrawAsked] { asked->store(true); });
    s.view->tab = viewerapp::kTabFiles;
    engine = s.view->files;
    if (engine == nullptr) {
      error = "the session has no transfer engine";
      return;
    }
    // A local folder of its own with a few files, so the local pane always has rows to press on.
    const std::string local = s.scratch.path() + "/local";
    std::filesystem::create_directories(local);
    for (int i = 0; i < kLocalRows; ++i) std::ofstream(local + "/report-" + std::to_string(i) + ".txt") << i;
    engine->localBrowse(local, "");
    // The listing answers the request the session made when it was admitted.
    const viewerapp::remotePane asked = s.app->remotePaneSnapshot();
    s.app->onCtrl(benchsupport::LinkedSession::message("fs-listing", [&](wire::Msg& m) {
      m.ID = asked.remoteSeq;
      m.Path = "/srv/archive";
      m.Parent = "/srv";
      m.Entries = remoteListing();
    }));
    if (s.app->remotePaneSnapshot().entries.size() != size_t(kRemoteRows)) {
      error = "the remote listing was not taken";
      return;
    }
    // The download that runs first, so that the worker is busy with it (waiting for the host to
    // begin it) while the other rows are queued and canceled: none of them then talks to the host.
    auto& queue = engine->transfers();
    running = queue.enqueueDownload("/srv/archive", "scan-live.pdf", s.scratch.path() + "/scan-live.pdf", kLiveSize,
                                    0, "");
    if (!waitFor([&] { return stateOf(running) == viewerapp::xferState::Active; })) {
      error = "the transfer worker did not take the download";
      return;
    }
    for (int i = 0; i < kTransferRows; ++i) {
      const int batch = i / kBatchRows + 1;
      const std::string name = "scan-" + std::to_string(i) + ".pdf";
      rows.push_back(queue.enqueueDownload("/srv/archive", name, s.scratch.path() + "/" + name, 40LL << 20, batch,
                                           "batch " + std::to_string(batch)));
    }
    for (const auto& row : rows) queue.cancelXfer(row);
    const bool settled = waitFor([&] {
      for (const auto& row : rows)
        if (!viewerapp::isFinished(stateOf(row))) return false;
      return true;
    });
    if (!settled) error = "the transfer rows did not end";
    s.harness.settle(s.ui());
    // What is measured is the tab that shows them: the remote pane drawn over all its rows.
    if (!paneArea(true) || s.view->remote->vis.out.size() != size_t(kRemoteRows)) error = "the remote pane was not drawn";
  }
  ~FilesTab() {
    if (running) engine->transfers().cancelXfer(running);
  }

  // Runs a window loop for `spell` of real time; returns the frames it drew.
  int loop(Clock::duration spell) {
    int drawn = 0;
    auto last = Clock::now();
    const auto end = last + spell;
    for (auto tick = last; tick < end;) {
      tick += kRefresh;
      std::this_thread::sleep_until(tick);
      const auto now = Clock::now();
      s.harness.clock().advance(std::chrono::duration_cast<base::Duration>(now - last));
      last = now;
      gx::WindowCore& core = s.harness.core();
      const auto wake = core.wakeAt();
      const bool asked = redrawAsked->exchange(false);
      if (!asked && !core.wantsFrame() && !core.hasQueuedInput() && !(wake && *wake <= s.harness.clock().now()))
        continue;
      s.harness.frame(s.ui());
      ++drawn;
    }
    return drawn;
  }

  // The download the worker runs is canceled: nothing is left running.
  bool cancelRunning() {
    engine->transfers().cancelXfer(running);
    return waitFor([&] { return viewerapp::isFinished(stateOf(running)); });
  }

  viewerapp::xferState stateOf(const viewerapp::xferRow& row) {
    for (const auto& v : engine->transfers().views())
      if (v.ptr == row) return v.state;
    return viewerapp::xferState::Canceled;  // gone from the list
  }

  // The bytes the running download has taken.
  int64_t liveDone() {
    for (const auto& v : engine->transfers().views())
      if (v.ptr == running) return v.done;
    return 0;
  }

  // The rect of the pane's own area in the last frame, when it was drawn.
  std::optional<gx::RectF> paneArea(bool remote) {
    const gx::Tag tag = (remote ? s.view->remote->dnd : s.view->local->dnd).menuTag.tag();
    for (const gx::HitArea& area : s.harness.areas())
      if (area.tag == tag) return area.rect;
    return std::nullopt;
  }

  benchsupport::LinkedSession s;
  viewerapp::Files* engine = nullptr;
  std::vector<viewerapp::xferRow> rows;
  viewerapp::xferRow running;
  // Set by the session's redraw requests, from its threads (shared: a late one may come after us).
  std::shared_ptr<std::atomic<bool>> redrawAsked = std::make_shared<std::atomic<bool>>(false);
  std::string error;
};

void BM_FilesTabFrame(benchmark::State& state) {
  FilesTab tab;
  if (!tab.error.empty()) return state.SkipWithError(tab.error.c_str());
  for (int i = 0; i < 20; ++i) tab.s.harness.frame(tab.s.ui());  // warm-up: texts laid out, caches filled
  for (auto _ : state) tab.s.harness.frame(tab.s.ui());
  state.counters["goal_ms"] = kFrameGoalMs;
  state.counters["vertices"] = tab.s.harness.vertexCount();
}
BENCHMARK(BM_FilesTabFrame)->Unit(benchmark::kMillisecond);

void BM_FilesTabFrameWhileDragging(benchmark::State& state) {
  FilesTab tab;
  if (!tab.error.empty()) return state.SkipWithError(tab.error.c_str());
  const auto local = tab.paneArea(false), remote = tab.paneArea(true);
  if (!local || !remote) return state.SkipWithError("the panes were not drawn");
  gx::Harness& h = tab.s.harness;
  // From the first local row where the pane draws its rows (a row drag), else from its middle.
  std::optional<gx::PointF> row;
  if (const viewerapp::paneRowInput* first = tab.s.view->local->rows.find(0)) row = h.pointOn(&first->drag);
  h.press(row.value_or(gx::PointF{(local->min.x + local->max.x) / 2, (local->min.y + local->max.y) / 2}));
  h.frame(tab.s.ui());
  // To and fro over the remote pane's middle half, 40 steps each way.
  int step = 0;
  auto move = [&] {
    const float t = float(step < 40 ? step : 80 - step) / 40.0f;
    h.move({remote->min.x + remote->w() * (0.25f + 0.5f * t), remote->min.y + remote->h() * (0.25f + 0.5f * t)});
    step = (step + 1) % 80;
  };
  for (int i = 0; i < 20; ++i) {
    move();
    h.frame(tab.s.ui());
  }
  // Said after the warm-up, once the pane has seen the drag go past its threshold.
  state.SetLabel(!tab.s.view->local->dnd.grabbed.empty() ? "a local row dragged over the remote rows"
                 : row ? "pressed on a local row, but no drag started"
                       : "pressed in the local pane (no row drawn), dragged over the remote one");
  for (auto _ : state) {
    move();
    h.frame(tab.s.ui());
  }
  h.release({(remote->min.x + remote->max.x) / 2, (remote->min.y + remote->max.y) / 2});
  h.frame(tab.s.ui());
  state.counters["goal_ms"] = kFrameGoalMs;
}
BENCHMARK(BM_FilesTabFrameWhileDragging)->Unit(benchmark::kMillisecond);

void BM_FrameSnapshotWithPanes(benchmark::State& state) {
  FilesTab tab;
  if (!tab.error.empty()) return state.SkipWithError(tab.error.c_str());
  for (auto _ : state) {
    const viewerapp::frameSnap fs = viewerapp::takeFrameSnapshot(*tab.s.app, tab.engine, viewerapp::snapPanes::Take);
    benchmark::DoNotOptimize(fs.panes->remote.entries.size());
  }
}
BENCHMARK(BM_FrameSnapshotWithPanes)->Unit(benchmark::kMicrosecond);

void BM_CopyOfTheRemoteListing(benchmark::State& state) {
  const std::vector<wire::DirEntry> listing = remoteListing();
  for (auto _ : state) {
    std::vector<wire::DirEntry> copy = listing;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyOfTheRemoteListing)->Unit(benchmark::kMicrosecond);

// A listing of a million entries for the remote pane, as the host answers a refresh of its folder.
wire::Msg millionRowListing() {
  return benchsupport::LinkedSession::message("fs-listing", [](wire::Msg& m) {
    m.Path = "/srv/archive";
    m.Parent = "/srv";
    m.Entries = remoteListing(kMillionRows);
  });
}

void BM_FirstFrameOfAMillionRows(benchmark::State& state) {
  FilesTab tab;
  if (!tab.error.empty()) return state.SkipWithError(tab.error.c_str());
  const wire::Msg listing = millionRowListing();
  for (auto _ : state) {
    state.PauseTiming();
    tab.s.app->onCtrl(listing);  // a new version of the folder: the pane's rows are made again
    state.ResumeTiming();
    tab.s.harness.frame(tab.s.ui());
  }
  if (tab.s.view->remote->vis.out.size() != size_t(kMillionRows)) return state.SkipWithError("the listing was not drawn");
  state.counters["rows_held"] = double(tab.s.view->remote->rows.size());
}
BENCHMARK(BM_FirstFrameOfAMillionRows)->Unit(benchmark::kMillisecond);

void BM_CopyOfAMillionEntries(benchmark::State& state) {
  const std::vector<wire::DirEntry> listing = remoteListing(kMillionRows);
  for (auto _ : state) {
    std::vector<wire::DirEntry> copy = listing;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyOfAMillionEntries)->Unit(benchmark::kMillisecond);

void BM_CloseTabOfAMillionRows(benchmark::State& state) {
  const wire::Msg listing = millionRowListing();
  for (auto _ : state) {
    state.PauseTiming();
    auto tab = std::make_unique<FilesTab>();
    if (!tab->error.empty()) return state.SkipWithError(tab->error.c_str());
    tab->s.app->onCtrl(listing);
    tab->s.harness.settle(tab->s.ui());
    if (tab->s.view->remote->vis.out.size() != size_t(kMillionRows)) return state.SkipWithError("the listing was not drawn");
    state.ResumeTiming();
    tab->s.view.reset();
    state.PauseTiming();
    tab.reset();
    state.ResumeTiming();
  }
  state.counters["goal_ms"] = kCloseGoalMs;
}
BENCHMARK(BM_CloseTabOfAMillionRows)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_IdleFramesPerSecond(benchmark::State& state) {
  FilesTab tab;
  if (!tab.error.empty()) return state.SkipWithError(tab.error.c_str());
  if (!tab.cancelRunning()) return state.SkipWithError("the running download did not end");
  int drawn = 0;
  for (auto _ : state) {
    tab.loop(kQuietDown);
    drawn = tab.loop(kSpell);
  }
  state.counters["fps"] = double(drawn) / std::chrono::duration<double>(kSpell).count();
  state.counters["goal_fps"] = kIdleGoalFps;
}
BENCHMARK(BM_IdleFramesPerSecond)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_FramesPerSecondWithARunningTransfer(benchmark::State& state) {
  FilesTab tab;
  if (!tab.error.empty()) return state.SkipWithError(tab.error.c_str());
  // The host's side of the download, as its file channel delivers it: the beginning (again until
  // the worker has asked for the file and takes it), then the bytes.
  viewerapp::Files& files = *tab.engine;
  const std::string begin = wire::encode({.Kind = "download-begin", .Name = "scan-live.pdf", .Size = kLiveSize});
  const std::vector<uint8_t> piece(kPiece, 0x5a);
  const bool begun = waitFor([&] {
    files.onFile(true, std::span(reinterpret_cast<const uint8_t*>(begin.data()), begin.size()));
    files.onFile(false, piece);
    return tab.liveDone() > 0;
  });
  if (!begun) return state.SkipWithError("the download did not begin");
  std::atomic<bool> stop{false};
  std::thread bytes([&] {
    for (auto at = Clock::now(); !stop.load(); at += 1ms) {
      files.onFile(false, piece);
      std::this_thread::sleep_until(at);
    }
  });
  int drawn = 0;
  for (auto _ : state) {
    tab.loop(1s);
    drawn = tab.loop(kSpell);
  }
  stop.store(true);
  bytes.join();
  state.counters["fps"] = double(drawn) / std::chrono::duration<double>(kSpell).count();
  state.counters["goal_fps"] = kTransferGoalFps;
}
BENCHMARK(BM_FramesPerSecondWithARunningTransfer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
