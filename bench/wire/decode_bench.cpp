// Decoding one large listing ("fs-listing" with many entries, as a link may carry up to its
// 64 MiB limit): time and the memory the decoding holds at its peak, beside the reference of the
// same message decoded through a JSON tree (base::parseJson, then fromJson); and one small
// "move", the time each input event's message costs, beside the same reference.
//   peak_MiB  the most heap the decoding held at once, above what was held before it (the text
//             itself is not counted; it is the link's)
//   text_MiB  the size of the message's text
// Measured on a 58 MiB listing of 600,000 entries (Release, 8 cores, shared): the stream decoder
// peaks at 156 MiB — the record it makes (the entries' array, 48 MiB, and their names, 38 MiB)
// plus the array's last doubling — and the tree reference at 400 MiB. So a message at the link's
// limit costs the link's two copies of its text (received, then opened) and at most about three
// times its text in the decoding, never the tree's seven.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "base/json.h"
#include "wire/codec.h"

// [SECTION] Counting every allocation of the program
namespace {

std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};

void noteAlloc(void* p) {
  if (p == nullptr) return;
  const int64_t live = gLive.fetch_add(int64_t(malloc_usable_size(p))) + int64_t(malloc_usable_size(p));
  int64_t peak = gPeak.load();
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
}

void* counted(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  noteAlloc(p);
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  gLive.fetch_sub(int64_t(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(size_t size) { return counted(size); }
void* operator new[](size_t size) { return counted(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }

namespace {

constexpr int64_t kEntries = 600'000;

const std::string& listingText() {
  static const std::string text = [] {
    std::string out = R"({"kind":"fs-listing","path":"/srv/archive","entries":[)";
    for (int64_t i = 0; i < kEntries; ++i) {
      if (i > 0) out += ',';
      out += R"({"name":"IMG_)" + std::to_string(100000 + i) + R"(_holiday_photo_from_the_camera.jpg","dir":false,"size":)" +
             std::to_string(2'000'000 + i) + R"(,"mtime":)" + std::to_string(1'700'000'000 + i) + "}";
    }
    out += "]}";
    return out;
  }();
  return text;
}

template <class Decode>
void measure(benchmark::State& state, Decode decode) {
  const std::string& text = listingText();
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t before = gLive.load();
    gPeak.store(before);
    auto msg = decode(text);
    if (!msg || msg->Entries.size() != size_t(kEntries)) state.SkipWithError("listing not decoded");
    peak = std::max(peak, gPeak.load() - before);
    benchmark::DoNotOptimize(msg);
  }
  state.counters["peak_MiB"] = double(peak) / (1 << 20);
  state.counters["text_MiB"] = double(text.size()) / (1 << 20);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_DecodeListingStream(benchmark::State& state) { measure(state, [](const std::string& t) { return wire::decodeMsg(t); }); }
BENCHMARK(BM_DecodeListingStream)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DecodeListingTreeReference(benchmark::State& state) {
  measure(state, [](const std::string& t) -> base::Result<wire::Msg> {
    auto parsed = base::parseJson(t, wire::kMaxMessageBytes);
    if (!parsed) return base::fail(parsed.error());
    return wire::fromJson<wire::Msg>(*parsed);
  });
}
BENCHMARK(BM_DecodeListingTreeReference)->Unit(benchmark::kMillisecond)->Iterations(3);

// One small control message, as every input event sends ("move" with its two coordinates):
// the time a message costs the decoder whatever its size, beside the tree reference.
const std::string& moveText() {
  static const std::string text = wire::encode(wire::Msg{.Kind = "move", .X = 0.251, .Y = 0.75});
  return text;
}

void BM_DecodeMoveStream(benchmark::State& state) {
  for (auto _ : state) {
    auto msg = wire::decodeMsg(moveText());
    if (!msg || msg->Kind != "move") state.SkipWithError("move not decoded");
    benchmark::DoNotOptimize(msg);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeMoveStream);

void BM_DecodeMoveTreeReference(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = base::parseJson(moveText(), wire::kMaxMessageBytes);
    if (!parsed) state.SkipWithError("move not parsed");
    auto msg = wire::fromJson<wire::Msg>(*parsed);
    if (!msg || msg->Kind != "move") state.SkipWithError("move not decoded");
    benchmark::DoNotOptimize(msg);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeMoveTreeReference);

}  // namespace
