// The file panes' work per frame, with the figure that belongs beside it:
//   BM_NaturalSort100k: 100,000 names (mixed case, numbers with and without leading zeros)
//     sorted into a fresh pane cache, the copy of the listing included; reference.sh times
//     `sort -V` on the same names (goal: ours ≤ 1× its time);
//   BM_FrameWithNothingChanged: the same pane asked again for the same version and sort; the
//     counter comparisons must be 0.
// `--write-reference-inputs=DIR` writes the names, one a line, to DIR/names.txt and exits.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "viewerapp/files/pane_model.h"

namespace {

constexpr int kNames = 100'000;

std::vector<wire::DirEntry> makeNames() {
  static const char* const prefixes[] = {"IMG_", "img", "Report ", "scan-", "Track ", "file", "Photo (", "DSC",
                                         "invoice_", "Notes", "v", "backup.", "Chapter ", "e", "README"};
  static const char* const extensions[] = {".jpg", ".JPG", ".pdf", ".txt", ".tar.gz", "", ".mp3", ".docx"};
  std::mt19937 random(20240307);
  std::vector<wire::DirEntry> entries;
  entries.reserve(kNames);
  for (int i = 0; i < kNames; ++i) {
    std::string name = prefixes[random() % std::size(prefixes)];
    if (random() % 3 == 0) name.append(random() % 4, '0');  // leading zeros
    name += std::to_string(random() % 5000);
    if (random() % 4 == 0) name += base::format(".%d", random() % 20);  // a second number: v1.10
    if (random() % 5 == 0) name += random() % 2 ? " copy" : " Final";
    name += extensions[random() % std::size(extensions)];
    entries.push_back({.Name = std::move(name), .IsDir = random() % 10 == 0, .Size = int64_t(random() % 100000)});
  }
  return entries;
}

const std::vector<wire::DirEntry>& names() {
  static const auto* entries = new std::vector<wire::DirEntry>(makeNames());
  return *entries;
}

void BM_NaturalSort100k(benchmark::State& state) {
  const auto& entries = names();
  int64_t version = 0;
  viewerapp::sortCounter counter;
  for (auto _ : state) {
    viewerapp::sortedCache cache;
    benchmark::DoNotOptimize(viewerapp::sorted(cache, entries, ++version, {}, &counter).data());
  }
  state.counters["names"] = kNames;
  state.counters["comparisons_per_sort"] = double(counter.comparisons) / double(state.iterations());
}
BENCHMARK(BM_NaturalSort100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameWithNothingChanged(benchmark::State& state) {
  const auto& entries = names();
  viewerapp::sortedCache cache;
  viewerapp::sorted(cache, entries, 1, {});
  viewerapp::sortCounter counter;
  for (auto _ : state) benchmark::DoNotOptimize(viewerapp::sorted(cache, entries, 1, {}, &counter).data());
  state.counters["comparisons"] = double(counter.comparisons);
}
BENCHMARK(BM_FrameWithNothingChanged);

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kWrite = "--write-reference-inputs=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(kWrite)) continue;
    std::ofstream out(std::string(arg.substr(kWrite.size())) + "/names.txt");
    for (const auto& e : names()) out << e.Name << '\n';
    return out ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
