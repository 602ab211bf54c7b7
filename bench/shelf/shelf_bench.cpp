// The transfer shelf's costs, headless: one frame of 50 transfer lines (a mix of running,
// queued, interrupted, finished and failed rows, each with its bar; goal: at most 1 ms per frame),
// one frame of the whole shelf card over the same 50 rows in its wide form (grouping, lines,
// statistics, header and list, as the frame controller and the files workspace run them), and the
// texts and colours of one row (xferRowLines), per row; beside them one session window frame with
// the log dialog open over a log of 500 lines (goal: at most 1 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "gx/headless.h"
#include "support/bench_scratch.h"
#include "support/bench_stores.h"
#include "theme/theme_state.h"
#include "viewerapp/launch/session_parts.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/window/ui_records.h"
#include "viewerapp/workspace/files/shelf_state.h"
#include "viewerapp/workspace/files/transfer_shelf.h"
#include "viewerapp/workspace/files/xfer_rows.h"

namespace {

using namespace std::chrono_literals;

constexpr int kLines = 50;

std::vector<viewerapp::xferView> shelfRows() {
  using viewerapp::xferState;
  constexpr std::array<xferState, 5> states{xferState::Active, xferState::Queued, xferState::Done, xferState::Error,
                                            xferState::Verifying};
  std::vector<viewerapp::xferView> rows;
  for (int i = 0; i < kLines; ++i) {
    viewerapp::xferView v;
    v.name = "holiday-photos-" + std::to_string(i) + ".tar";
    v.state = states[static_cast<size_t>(i) % states.size()];
    v.dir = i % 2 == 0 ? viewerapp::xferDir::Download : viewerapp::xferDir::Upload;
    v.size = 40LL << 20;
    v.done = (static_cast<int64_t>(i) << 19) % v.size;
    v.rateSmooth = 1 << 20;
    v.startAt = base::SteadyTime{} + 100s;
    v.dur = 185s;
    v.verified = true;
    v.resumable = i % 3 == 0;
    v.errMsg = "the link dropped";
    v.ptr = std::make_shared<viewerapp::xfer>();
    rows.push_back(std::move(v));
  }
  return rows;
}

void BM_ShelfOf50Lines(benchmark::State& state) {
  const std::vector<viewerapp::xferView> rows = shelfRows();
  std::vector<viewerapp::shelfCtl> controls(rows.size());
  gx::Harness h({.size = {420, 4000}});
  const gx::TextTheme theme;
  auto frame = [&] {
    h.frame([&](gx::Frame& f) {
      gx::Context& ctx = f.context();
      int y = 0;
      for (size_t i = 0; i < rows.size(); ++i) {
        auto at = ctx.ops.pushOffset({0, float(y)});
        gx::Context line = ctx.withConstraints({{0, 0}, {420, 200}});
        y += viewerapp::xferSingleRow(theme, &controls[i], controls[i].tag.tag(), i % 4 == 0, line, rows[i]).h;
      }
    });
  };
  frame();  // the first frame lays the texts out into the cache
  for (auto _ : state) frame();
  state.counters["goal_ms"] = 1;
}
BENCHMARK(BM_ShelfOf50Lines)->Unit(benchmark::kMillisecond);

void BM_TransferShelfCardOf50Rows(benchmark::State& state) {
  std::vector<viewerapp::xferView> rows = shelfRows();
  for (size_t i = 0; i < rows.size(); ++i) rows[i].batch = i % 5 == 0 ? 0 : static_cast<int>(i % 3) + 1;
  viewerapp::ui view;  // a bare view: no preferences are read
  view.shelf->openBatches = {1};
  gx::Harness h({.size = {1200, 300}});
  auto frame = [&] {
    h.frame([&](gx::Frame& f) {
      const auto lines = viewerapp::flattenShelf(viewerapp::groupXfers(rows), view.shelf->openBatches);
      viewerapp::zvnTransferShelf(view, f.context(), rows, lines, 5LL << 20, 3LL << 20, false);
    });
  };
  frame();
  for (auto _ : state) frame();
}
BENCHMARK(BM_TransferShelfCardOf50Rows)->Unit(benchmark::kMillisecond);

void BM_XferRowLinesPerRow(benchmark::State& state) {
  const std::vector<viewerapp::xferView> rows = shelfRows();
  const base::SteadyTime now = base::SteadyTime{} + 130s;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(viewerapp::xferRowLines(rows[i], now));
    i = (i + 1) % rows.size();
  }
}
BENCHMARK(BM_XferRowLinesPerRow);

// A session window that is not connected, its log holding 500 lines, the log dialog open on the
// newest one (only the lines in view are laid out).
void BM_LogDialogOf500Lines(benchmark::State& state) {
  benchsupport::ScratchDir scratch;
  auto themeState = benchsupport::darkSystemTheme(scratch.path());
  benchsupport::ScratchStores stores(scratch.path());
  auto app = viewerapp::newApp("10.0.0.5", 9150, "viewer-bench", true, withSessionParts(stores.services()));
  app->setInvalidate([] {});
  for (int i = 1; i <= 500; ++i) app->logf("line %d: the session asked the host for the next picture tile", i);
  auto view = viewerapp::newUI(app->host(), app->port(), 1, {.prefs = &stores.prefs, .theme = themeState.get()});
  view->showLog = view->logJumpToEnd = true;
  gx::Harness harness({.size = {1000, 700}});
  const gx::FrameHandler ui = [&](gx::Frame& f) { view->layout(*app, f.context()); };
  harness.settle(ui);
  if (view->logJumpToEnd) state.SkipWithError("the log dialog was not drawn");
  for (auto _ : state) harness.frame(ui);
  state.counters["vertices"] = harness.vertexCount();
  state.counters["goal_ms"] = 1;
  app->disconnect();
}
BENCHMARK(BM_LogDialogOf500Lines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
