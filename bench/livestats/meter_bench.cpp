// Cost of noting one video frame: it runs on the link's reading task for every frame.
#include <benchmark/benchmark.h>

#include "livestats/meter.h"

namespace {

void BM_MeterNote(benchmark::State& state) {
  livestats::Meter meter;
  base::SteadyTime now{};
  int64_t reports = 0;
  for (auto _ : state) {
    now += std::chrono::milliseconds(16);  // about 60 frames per second
    reports += meter.Note(24'000, now).reported;
  }
  benchmark::DoNotOptimize(reports);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MeterNote);

}  // namespace
