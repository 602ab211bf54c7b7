// The account row's costs: one whole headless home frame on the Connect page with the sign-in form
// open (goal: at most 1 ms, as every home frame), and decoding the nicknames of a 64 KiB portal
// reply (the most a reply is read).
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "base/format.h"
#include "base/json.h"
#include "gx/headless.h"
#include "support/bench_scratch.h"
#include "theme/theme_state.h"
#include "viewerapp/home/account_client.h"
#include "viewerapp/home/home_page.h"

namespace {

void BM_ConnectFrameWithSignInForm(benchmark::State& state) {
  benchsupport::ScratchDir scratch;
  gx::Harness harness{gx::Harness::Options{.size = {1040, 680}}};
  auto themeState = benchsupport::darkSystemTheme(scratch.path());
  viewerapp::zvnHomeOptions options;
  options.services.prefsFile = scratch.path() + "/ZVN/desktop.json";
  options.services.clock = &harness.clock();
  options.services.accountRefresh = [](viewerapp::zvnHomeState&, std::stop_token) {};
  options.theme = themeState.get();
  options.hostAvailable = [] { return true; };
  options.quietLogOn = [] { return false; };
  options.setQuietLog = [](bool) {};
  options.setUIScale = [](double) {};
  options.setLang = [](const std::string&) {};
  options.legacyTheme = [] { return std::nullopt; };
  options.loadLanguage = [] {};
  auto home = viewerapp::newZVNHome([] {}, [](const std::string&, const std::string&, std::function<void()>) {},
                                    options);
  home->acctOpen = true;
  home->acctEmailEd.editor.setText("ann@example.com");
  home->acctPassEd.editor.setText("hunter2");
  home->state->update([](viewerapp::zvnHomeFields& f) { f.acctErr = "Wrong e-mail or password."; });
  auto ui = [&](gx::Frame& f) { home->layout(f.context()); };
  harness.settle(ui);
  for (auto _ : state) harness.frame(ui);
  state.counters["vertices"] = harness.vertexCount();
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
