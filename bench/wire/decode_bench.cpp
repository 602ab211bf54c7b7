// Decoding one large listing ("fs-listing" with many entries, as a link may carry up to its
// 64 MiB limit): time and the memory the decoding holds at its peak, beside the reference of the
// same message decoded through a JSON tree (base::parseJson, then fromJson); and one small
// "move", the time each input event's message costs, beside the same reference; and a drive
// read's answer of 128 KiB, beside OpenSSL's base64 on its bytes alone.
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
#include <openssl/evp.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "base/base64.h"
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

// One drive read's answer ("fsx-r" with 128 KiB of bytes as base64), as every read of the drive
// receives and every write sends: the stream decoder and the encoder beside OpenSSL's base64
// block codec on the same bytes (the floor: the data alone, no JSON around it) and the tree
// reference.
constexpr size_t kPieceBytes = 128 * 1024;

const wire::Msg& readReply() {
  static const wire::Msg msg = [] {
    wire::Msg out{.Kind = "fsx-r", .ID = 4711};
    out.Data.resize(kPieceBytes);
    uint32_t x = 1;
    for (char& c : out.Data) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    return out;
  }();
  return msg;
}

const std::string& readReplyText() {
  static const std::string text = wire::encode(readReply());
  return text;
}

void BM_DecodeReadReplyStream(benchmark::State& state) {
  for (auto _ : state) {
    auto msg = wire::decodeMsg(readReplyText());
    if (!msg || msg->Data.size() != kPieceBytes) state.SkipWithError("reply not decoded");
    benchmark::DoNotOptimize(msg);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPieceBytes));
}
BENCHMARK(BM_DecodeReadReplyStream);

void BM_DecodeReadReplyTreeReference(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = base::parseJson(readReplyText(), wire::kMaxMessageBytes);
    if (!parsed) state.SkipWithError("reply not parsed");
    auto msg = wire::fromJson<wire::Msg>(*parsed);
    if (!msg || msg->Data.size() != kPieceBytes) state.SkipWithError("reply not decoded");
    benchmark::DoNotOptimize(msg);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPieceBytes));
}
BENCHMARK(BM_DecodeReadReplyTreeReference);

void BM_DecodeReadReplyOpenSslBase64Reference(benchmark::State& state) {
  const std::string& text = readReplyText();
  const size_t open = text.find("\"data\":\"") + 8;
  const size_t close = text.find('"', open);
  std::string out(kPieceBytes + 3, '\0');
  for (auto _ : state) {
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data() + open), int(close - open));
    if (n < int(kPieceBytes)) state.SkipWithError("base64 not decoded");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPieceBytes));
}
BENCHMARK(BM_DecodeReadReplyOpenSslBase64Reference);

void BM_EncodeWriteRequest(benchmark::State& state) {
  std::string text;
  for (auto _ : state) {
    wire::encodeTo(readReply(), text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPieceBytes));
}
BENCHMARK(BM_EncodeWriteRequest);

void BM_EncodeWriteRequestOpenSslBase64Reference(benchmark::State& state) {
  std::string out(base::base64EncodedSize(kPieceBytes) + 1, '\0');
  const std::string& bytes = readReply().Data;
  for (auto _ : state) {
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                    int(bytes.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPieceBytes));
}
BENCHMARK(BM_EncodeWriteRequestOpenSslBase64Reference);

}  // namespace
