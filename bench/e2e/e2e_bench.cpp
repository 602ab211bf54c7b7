// Speed of the end-to-end layer: sealing throughput (Seal alone, and Seal + Open of the same
// message, the work of one message crossing the link) in GB/s beside OpenSSL's own AES-GCM
// figure (reference.sh: `openssl speed -aead`, message by message as we seal, and like ours per
// CPU second), and the cost of one side of a key exchange, dominated by PBKDF2.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "e2e/e2e.h"
#include "e2e/kdf.h"

namespace {

const uint8_t kChannel[] = {1};

e2e::Key testKey() {
  e2e::Key key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 5);
  return key;
}

void setRate(benchmark::State& state, size_t bytesPerIteration) {
  // Decimal gigabytes per second, the unit reference.sh prints OpenSSL's figure in.
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(bytesPerIteration);
  state.counters["GB/s"] = benchmark::Counter(bytes / 1e9, benchmark::Counter::kIsRate);
}

void BM_Seal(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  auto sealer = e2e::NewSealer(testKey());
  if (!sealer) std::abort();
  const e2e::Bytes plaintext(size, 0x5a);
  for (auto _ : state) {
    auto sealed = sealer->Seal(plaintext, kChannel, 1);
    benchmark::DoNotOptimize(sealed->data());
  }
  setRate(state, size);
}
BENCHMARK(BM_Seal)->Arg(1024)->Arg(32 * 1024)->Arg(128 * 1024);

void BM_SealOpen(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  auto sealer = e2e::NewSealer(testKey());
  auto opener = e2e::NewOpener(testKey());
  if (!sealer || !opener) std::abort();
  const e2e::Bytes plaintext(size, 0x5a);
  for (auto _ : state) {
    auto sealed = sealer->Seal(plaintext, kChannel);
    auto opened = opener->Open(*sealed, kChannel);
    if (!opened) std::abort();
    benchmark::DoNotOptimize(opened->data());
  }
  setRate(state, size);
}
BENCHMARK(BM_SealOpen)->Arg(1024)->Arg(32 * 1024)->Arg(128 * 1024);

// The session link's own layout: a tag byte and the caller's chunk sealed as two pieces into a
// kept buffer behind the channel byte, and opened where it lies. Beside BM_Seal and BM_SealOpen
// it shows what the buffers (not the cipher) cost.
void BM_SealIntoLinkLayout(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  auto sealer = e2e::NewSealer(testKey());
  if (!sealer) std::abort();
  const e2e::Bytes chunk(size, 0x5a);
  const uint8_t tag = 'b';
  const e2e::ByteView pieces[2] = {e2e::ByteView(&tag, 1), chunk};
  e2e::Bytes buffer(1 + e2e::SealedSize(1 + size));
  for (auto _ : state) {
    if (!sealer->SealInto(pieces, kChannel, std::span<uint8_t>(buffer).subspan(1))) std::abort();
    benchmark::DoNotOptimize(buffer.data());
  }
  setRate(state, size);
}
BENCHMARK(BM_SealIntoLinkLayout)->Arg(8 * 1024)->Arg(64 * 1024)->Arg(1024 * 1024);

void BM_OpenInPlaceLinkLayout(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  auto sealer = e2e::NewSealer(testKey());
  auto opener = e2e::NewOpener(testKey());
  if (!sealer || !opener) std::abort();
  const e2e::Bytes chunk(size, 0x5a);
  const e2e::ByteView piece = chunk;
  e2e::Bytes sealed(1 + e2e::SealedSize(size));
  e2e::Bytes buffer(sealed.size());
  for (auto _ : state) {
    state.PauseTiming();
    if (!sealer->SealInto({&piece, 1}, kChannel, std::span<uint8_t>(sealed).subspan(1))) std::abort();
    std::memcpy(buffer.data(), sealed.data(), sealed.size());
    state.ResumeTiming();
    auto opened = opener->OpenInPlace(std::span<uint8_t>(buffer).subspan(1), kChannel);
    if (!opened) std::abort();
    benchmark::DoNotOptimize(opened->data());
  }
  setRate(state, size);
}
BENCHMARK(BM_OpenInPlaceLinkLayout)->Arg(8 * 1024)->Arg(64 * 1024)->Arg(1024 * 1024);

// The password derivation every handshake runs once (200,000 rounds of PBKDF2-HMAC-SHA256).
void BM_Pbkdf2PerHandshake(benchmark::State& state) {
  std::array<uint8_t, 32> out{};
  for (auto _ : state) {
    e2e::pbkdf2Sha256(e2e::asBytes("739512"), e2e::asBytes(e2e::kKeySalt), e2e::kPasswordIterations, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Pbkdf2PerHandshake)->Unit(benchmark::kMillisecond);

// One side's whole computation: New, Derive, Verify, Keys, fingerprint and upgrade secret.
void BM_ViewerExchange(benchmark::State& state) {
  auto host = e2e::New(e2e::Role::Host, "739512", e2e::asBytes(e2e::kKeySalt));
  if (!host) std::abort();
  for (auto _ : state) {
    auto viewer = e2e::New(e2e::Role::Viewer, "739512", e2e::asBytes(e2e::kKeySalt));
    auto session = viewer->Derive(host->Message());
    benchmark::DoNotOptimize(session->Keys());
    benchmark::DoNotOptimize(session->Fingerprint());
    benchmark::DoNotOptimize(session->UpgradeSecret());
  }
}
BENCHMARK(BM_ViewerExchange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
