// Lookups per second of T, which runs for nearly every label of every frame. The reference is
// the obvious alternative: a map keyed by std::string, which builds a string per look-up.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "uitext/table.h"
#include "uitext/uitext.h"

namespace {

// The benchmarks of T cycle through the keys of both row lists, or repeat one absent key, in the
// language picked with uitext::Set. That choice outlasts a benchmark, so each sets its language
// before timing and puts "en" back afterwards. The reference map holds its own Swedish texts and
// leaves the setting alone.
std::vector<std::string_view> allKeys() {
  std::vector<std::string_view> keys;
  for (auto rows : {uitext::detail::generalRows(), uitext::detail::sessionRows()}) {
    for (const auto& row : rows) keys.push_back(row.key);
  }
  return keys;
}

void lookups(benchmark::State& state, const char* code) {
  uitext::Set(code);
  const std::vector<std::string_view> keys = allKeys();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(uitext::T(keys[i]));
    // Wrapping by comparison keeps a division out of the timed loop: three keys give 0, 1, 2, 0.
    // The list must not be empty, as keys[i] is read first.
    if (++i == keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  uitext::Set("en");
}

void BM_LookupSwedish(benchmark::State& state) { lookups(state, "sv"); }
void BM_LookupEnglish(benchmark::State& state) { lookups(state, "en"); }

void BM_LookupMissSwedish(benchmark::State& state) {
  uitext::Set("sv");
  const std::string_view missing = "a label that has no entry in any table";
  for (auto _ : state) benchmark::DoNotOptimize(uitext::T(missing));
  state.SetItemsProcessed(state.iterations());
  uitext::Set("en");
}

void BM_ReferenceStringKeyedMap(benchmark::State& state) {
  std::unordered_map<std::string, std::string> table;
  // emplace keeps an existing entry, so for a key in both lists the session text wins.
  for (const auto& row : uitext::detail::sessionRows()) table.emplace(row.key, row.text[uitext::detail::kSwedish]);
  for (const auto& row : uitext::detail::generalRows()) table.emplace(row.key, row.text[uitext::detail::kSwedish]);
  const std::vector<std::string_view> keys = allKeys();
  size_t i = 0;
  for (auto _ : state) {
    // The temporary string is deliberately inside the timing.
    const auto found = table.find(std::string(keys[i]));
    benchmark::DoNotOptimize(found);
    if (++i == keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LookupSwedish);
BENCHMARK(BM_LookupEnglish);
BENCHMARK(BM_LookupMissSwedish);
BENCHMARK(BM_ReferenceStringKeyedMap);

}  // namespace
