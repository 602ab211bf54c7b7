// The account row's costs: one whole headless home frame on the Connect page with the sign-in form
// open (goal: at most 1 ms, as every home frame), and decoding the nicknames of a 64 KiB portal
// reply (the most a reply is read).
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "base/format.h"
#include "base/json.h"
#include "support/bench_home.h"
#include "viewerapp/home/account_client.h"
#include "viewerapp/home/home_page.h"

namespace {

void BM_ConnectFrameWithSignInForm(benchmark::State& state) {
  benchsupport::HomeScreen screen;
  viewerapp::zvnHomeOptions options = screen.homeOptions();
  options.services.accountRefresh = [](viewerapp::zvnHomeState&, std::stop_token) {};
  screen.open(options);
  auto& home = screen.home;
  home->acctOpen = true;
  home->acctEmailEd.editor.setText("ann@example.com");
  home->acctPassEd.editor.setText("hunter2");
  home->state->update([](viewerapp::zvnHomeFields& f) { f.acctErr = "Wrong e-mail or password."; });
  screen.harness.settle(screen.ui());
  for (auto _ : state) screen.harness.frame(screen.ui());
  state.counters["vertices"] = screen.harness.vertexCount();
}
BENCHMARK(BM_ConnectFrameWithSignInForm)->Unit(benchmark::kMicrosecond);

void BM_NicksFromA64KiBReply(benchmark::State& state) {
  base::Json nicks = base::Json::object();
  std::string body;
  for (int i = 0;; ++i) {
    nicks[base::format("%010d", 1000000000 + i)] = base::format("Desk number %d", i);
    body = base::Json{{"ok", true}, {"nicks", nicks}}.dump();
    if (body.size() > viewerapp::kPortalReplyBytes - 64) break;
  }
  for (auto _ : state) {
    const base::Json reply = viewerapp::accountReplyObject(body, false);
    benchmark::DoNotOptimize(viewerapp::nicksFrom(reply));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
  state.counters["entries"] = double(nicks.size());
}
BENCHMARK(BM_NicksFromA64KiBReply)->Unit(benchmark::kMicrosecond);

}  // namespace
