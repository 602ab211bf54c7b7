// WebSocket masking throughput: our word-wise XOR (in place, and as the masked copy a constant
// payload gets) beside the byte-at-a-time reference, at the sizes a session link writes. Read the
// bytes_per_second column.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "ws/frame.h"

namespace {

constexpr std::array<uint8_t, 4> kKey = {0x37, 0xFA, 0x21, 0x3D};

template <size_t (*Mask)(uint8_t*, size_t, const std::array<uint8_t, 4>&, size_t)>
void maskThroughput(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
  size_t position = 0;
  for (auto _ : state) {
    position = Mask(data.data(), data.size(), kKey, position);
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_MaskWordwise(benchmark::State& state) { maskThroughput<ws::maskBytes>(state); }

void BM_MaskCopy(benchmark::State& state) {
  const std::vector<uint8_t> source(static_cast<size_t>(state.range(0)), 0x5A);
  std::vector<uint8_t> target(source.size());
  size_t position = 0;
  for (auto _ : state) {
    position = ws::maskCopy(target.data(), source.data(), source.size(), kKey, position);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
void BM_MaskBytewiseReference(benchmark::State& state) { maskThroughput<ws::maskBytesSimple>(state); }

BENCHMARK(BM_MaskWordwise)->Arg(125)->Arg(4096)->Arg(32 * 1024)->Arg(1 << 20);
BENCHMARK(BM_MaskCopy)->Arg(125)->Arg(4096)->Arg(32 * 1024)->Arg(1 << 20);
BENCHMARK(BM_MaskBytewiseReference)->Arg(125)->Arg(4096)->Arg(32 * 1024)->Arg(1 << 20);

}  // namespace
