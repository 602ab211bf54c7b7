// The Keys page's costs, headless: one whole home frame on the Keys page with 200 keys, one of
// them open in the row editor, and 40 ledger cards (goal: at most 2 ms), and the ledger's export
// of 10,000 rows (the text "Copy" puts on the clipboard).
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "support/bench_home.h"
#include "viewerapp/home/access_ledger.h"

namespace {

using namespace viewerapp;

zvnCap cap(std::string key, bool on) {
  zvnCap c;
  c.Key = key;
  c.Label = key;
  c.On = on;
  return c;
}

// Row i is fixed by its index alone: the kind cycles with i % 3, the path alternates with i % 2,
// and rows lie one minute apart. Row 4, for example, is a "session" by "relay", 240 s after row 0,
// with Closed 600 s after its own At and Until 0.
zvnAccessRow ledgerRow(int i) {
  zvnAccessRow row;
  row.Kind = i % 3 == 0 ? "grant" : i % 3 == 1 ? "session" : "revoke";
  row.At = 1772715900 + i * 60;
  row.Viewer.Name = "viewer " + std::to_string(i);
  row.Viewer.ID = "4839201175";
  // The modulus keeps the last octet within 0 to 249 however many rows are asked for, so addresses
  // repeat every 250 rows.
  row.Viewer.IP = "10.0.0." + std::to_string(i % 250);
  row.Path = i % 2 == 0 ? "relay" : "punch";
  row.How = "pin";
  row.Caps = {"view", "control", "files"};
  // Only grants carry an end time and only sessions a closing time; a revoke row has 0 in both.
  row.Until = i % 3 == 0 ? row.At + 3600 : 0;
  row.Closed = i % 3 == 1 ? row.At + 600 : 0;
  return row;
}

struct Bench : benchsupport::HomeScreen {
  Bench() {
    zvnHomeOptions options = homeOptions();
    options.embeddedHost = true;
    open(options);
    home->state->update([](zvnHomeFields& f) {
      f.online = true;
      f.host.ID = "4839201175";
      f.host.Name = "bench-host";
      f.pinsKnown = f.grantsKnown = f.accessKnown = true;
      for (int i = 0; i < 200; ++i) {
        zvnPin pin;
        pin.ID = "p" + std::to_string(i);
        pin.Name = "Key " + std::to_string(i);
        pin.Summary = "Watch and chat";
        pin.Expiry = i % 2 == 0 ? "never expires" : "until 5 March 2027 09:30";
        pin.LastUsed = "used yesterday";
        pin.Caps = {cap("view", true), cap("control", false), cap("files", i % 2 == 0), cap("chat", true)};
        f.pins.push_back(pin);
      }
      for (int i = 0; i < 40; ++i) f.access.push_back(ledgerRow(i));
      zvnLevel watch, help;
      watch.Name = "Watch";
      watch.Caps = {"view"};
      help.Name = "Help";
      help.Caps = {"view", "control"};
      f.comp.Levels = {watch, help};
      zvnLife once, week, forever;
      once.Name = "Once";
      once.Once = true;
      week.Name = "A week";
      week.Days = 7;
      // Sets neither Once nor Days, which is what tells it apart from the two lives above.
      forever.Name = "Forever";
      f.comp.Lives = {once, week, forever};
    });
    home->section = kSectionKeys;
    // Must match the ID of a pin made above: "p100" comes from i = 100, so it needs a loop of at
    // least 101 pins.
    home->openRow = "p100";
    // Comes after the section and open row are chosen, so that it runs on the page to be timed.
    harness.settle(ui());
  }
};

void BM_KeysPageFrame(benchmark::State& state) {
  Bench bench;
  for (auto _ : state) bench.harness.frame(bench.ui());
  state.counters["vertices"] = bench.harness.vertexCount();
  state.SetLabel("200 keys, one open, 40 ledger cards (goal: 2 ms)");
}
BENCHMARK(BM_KeysPageFrame)->Unit(benchmark::kMicrosecond);

void BM_AccessExport(benchmark::State& state) {
  // Built before the timed loop, so the figure covers the export alone.
  std::vector<zvnAccessRow> rows;
  for (int i = 0; i < 10000; ++i) rows.push_back(ledgerRow(i));
  // A fixed time rather than the clock's, so every run exports from the same input.
  const auto now = std::chrono::system_clock::from_time_t(1772715900 + 86400);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = accessExport(rows, "bench-host", now);
    bytes = text.size();
    // Keeps the compiler from dropping the text as unused.
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = double(bytes);
  state.SetLabel("10,000 ledger rows");
}
BENCHMARK(BM_AccessExport)->Unit(benchmark::kMillisecond);

}  // namespace
