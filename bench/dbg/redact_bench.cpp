// Cost of redacting log lines: every standard-log line goes through it while the quiet log is on,
// and callers redact paths before logging them.
#include <benchmark/benchmark.h>

#include <string>

#include "dbg/redact.h"

namespace {

const std::string kPlain = "session: state connected, quality auto, 30 fps over relay, viewer 3.0.35";
const std::string kDirty = "upload /home/ann/Documents/report.pdf, to 192.168.1.20:9150 done (x.tar.gz)";

void BM_RedactNothingToReplace(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(dbg::Redact(kPlain));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPlain.size()));
}
BENCHMARK(BM_RedactNothingToReplace);

void BM_RedactPathsAndFiles(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(dbg::Redact(kDirty));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDirty.size()));
}
BENCHMARK(BM_RedactPathsAndFiles);

void BM_RedactForTeeLongLine(benchmark::State& state) {
  std::string line;
  while (line.size() < 1500) line += kDirty + " ";
  for (auto _ : state) benchmark::DoNotOptimize(dbg::redactForTee(line));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_RedactForTeeLongLine);

}  // namespace
