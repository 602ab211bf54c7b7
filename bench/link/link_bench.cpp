// The session link's cost per control message, and its throughput to the fake host over
// loopback. Each figure has its reference beside it from the same run:
//   BM_SendCtrl (encode + seal + write into a transport that drops it)
//     beside BM_SealOnlyReference (AES-256-GCM of the same bytes, the floor of sealing);
//   BM_LoopbackToFakeHost (sealed "move" messages the host opens and counts; items_per_second)
//     beside BM_LoopbackRawWebSocketReference (the same bytes unsealed over a bare WebSocket).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "base/net/tcp.h"
#include "e2e/e2e.h"
#include "fakehost/fake_host.h"
#include "fakehost/http_request.h"
#include "viewerapp/session/link_client.h"
#include "vtransport/ws_transport.h"
#include "wire/codec.h"
#include "ws/dialer.h"

using namespace std::chrono_literals;

namespace {

// Drops every message: what remains is the link's own work.
class NullTransport final : public vtransport::Transport {
 public:
  base::Status Close() override { return base::ok(); }
  base::Result<vtransport::Bytes> ReadMsg() override { return base::fail(base::kEOF); }
  base::Status SetReadDeadline(base::net::Deadline) override { return base::ok(); }
  base::Status WriteMsg(std::span<const uint8_t> message) override {
    benchmark::DoNotOptimize(message.data());
    return base::ok();
  }
};

e2e::DirectionKeys benchKeys() {
  e2e::DirectionKeys keys;
  keys.send.fill(0x11);
  keys.receive.fill(0x22);
  return keys;
}

wire::Msg moveMessage(int i) {
  wire::Msg move;
  move.Kind = "move";
  move.X = 0.25 + (i % 100) * 0.001;
  move.Y = 0.75;
  return move;
}

void BM_SendCtrl(benchmark::State& state) {
  auto link = viewerapp::client::make(std::make_shared<NullTransport>());
  const e2e::Key secret{};
  if (!link->installKeys(benchKeys(), "0000-0000", secret)) state.SkipWithError("keys");
  int i = 0;
  for (auto _ : state) {
    if (!link->sendCtrl(moveMessage(i++))) state.SkipWithError("send");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendCtrl);

void BM_SealOnlyReference(benchmark::State& state) {
  auto sealer = e2e::NewSealer(benchKeys().send);
  const std::string json = wire::encode(moveMessage(0));
  const uint8_t channel = 2;
  for (auto _ : state) {
    auto sealed = sealer->Seal(e2e::asBytes(json), std::span<const uint8_t>(&channel, 1), 1);
    benchmark::DoNotOptimize(sealed->data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SealOnlyReference);

// Sends in batches and waits until the far end has counted them all.
template <class Send, class Received>
void pump(benchmark::State& state, Send send, Received received) {
  constexpr int kBatch = 256;
  uint64_t sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      if (!send(static_cast<int>(sent++))) {
        state.SkipWithError("send");
        return;
      }
    }
    for (int spins = 0; received() < sent && spins < 100000; ++spins) std::this_thread::sleep_for(10us);
  }
  state.SetItemsProcessed(static_cast<int64_t>(sent));
}

void BM_LoopbackToFakeHost(benchmark::State& state) {
  fakehost::Options options;
  options.logTraffic = false;
  auto host = fakehost::FakeHost::start(options);
  if (!host) return state.SkipWithError("fake host");
  ws::Dialer dialer;
  dialer.HandshakeTimeout = 10s;
  auto conn = dialer.Dial((*host)->url("/stream?device=bench&e2e=1&role=control"));
  if (!conn) return state.SkipWithError("dial");
  std::shared_ptr<ws::Conn> shared = std::move(*conn);
  auto link = viewerapp::client::make(std::make_shared<vtransport::WS>(shared));
  if (!link->handshakeE2E(options.key)) return state.SkipWithError("handshake");
  pump(
      state, [&](int i) { return link->sendCtrl(moveMessage(i)).has_value(); },
      [&] { return (*host)->inbound(); });
  link->close();
}
BENCHMARK(BM_LoopbackToFakeHost)->UseRealTime();

// A bare WebSocket sink on loopback, built from the fake host's HTTP side, that counts messages.
void BM_LoopbackRawWebSocketReference(benchmark::State& state) {
  auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, 0));
  if (!listener) return state.SkipWithError("listen");
  std::atomic<uint64_t> counted{0};
  std::thread sink([&] {
    auto accepted = (*listener)->accept();
    if (!accepted) return;
    std::shared_ptr<base::net::TcpConn> tcp = std::move(*accepted);
    auto request = fakehost::readRequest(*tcp);
    if (!request || !tcp->writeAll(fakehost::switchingProtocolsAnswer(request->request))) return;
    ws::Conn conn(std::make_unique<fakehost::PrefixedStream>(tcp, request->leftover), ws::Role::Server);
    while (conn.ReadMessage()) counted.fetch_add(1);
  });
  ws::Dialer dialer;
  dialer.HandshakeTimeout = 10s;
  auto conn = dialer.Dial("ws://" + (*listener)->localAddress().toString() + "/stream");
  if (conn) {
    const std::string json = wire::encode(moveMessage(0));
    std::vector<uint8_t> message(1 + json.size() + e2e::kSealOverhead, 0x42);  // the sealed size
    pump(
        state, [&](int) { return (*conn)->WriteMessage(ws::kBinary, message).has_value(); },
        [&] { return counted.load(); });
    (void)(*conn)->Close();
  } else {
    state.SkipWithError("dial");
  }
  (void)(*listener)->close();
  sink.join();
}
BENCHMARK(BM_LoopbackRawWebSocketReference)->UseRealTime();

}  // namespace
