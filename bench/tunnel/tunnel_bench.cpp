// Port-forward throughput: 256 MiB through a tunnel, from a local application over the session
// link to the fake host, which relays it to a loopback sink (and the other way), in MB/s. Beside
// it from the same run: the same bytes over one plain loopback TCP connection (the floor of the
// sockets alone), and Seal + Open of 32 KiB messages (the end-to-end layer's share of each
// tunnel message, as bench/e2e measures it).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "base/net/address.h"
#include "base/net/tcp.h"
#include "e2e/e2e.h"
#include "fakehost/fake_host.h"
#include "viewerapp/session/link_client.h"
#include "viewerapp/side/tunnels.h"
#include "vtransport/ws_transport.h"
#include "ws/dialer.h"

using namespace std::chrono_literals;

namespace {

constexpr size_t kTotalBytes = 256u << 20;
constexpr size_t kWriteBytes = 64 * 1024;

void setRate(benchmark::State& state, size_t bytesPerIteration) {
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(bytesPerIteration);
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

// A loopback server whose connections either swallow what comes (counting it) or send
// kTotalBytes and close.
class Target {
 public:
  explicit Target(bool sends) : sends_(sends) {
    auto ln = base::net::TcpListener::listen(*base::net::Address::parse("127.0.0.1:0"));
    if (!ln) std::abort();
    ln_ = std::move(*ln);
    thread_ = std::thread([this] {
      for (;;) {
        auto accepted = ln_->accept();
        if (!accepted) return;
        std::shared_ptr<base::net::TcpConn> conn = std::move(*accepted);
        workers_.emplace_back([this, conn] { sends_ ? send(*conn) : swallow(*conn); });
      }
    });
  }
  ~Target() {
    (void)ln_->close();
    thread_.join();
    for (auto& w : workers_) w.join();
  }
  std::string address() const { return ln_->localAddress().toString(); }
  uint64_t received() const { return received_.load(); }

 private:
  void swallow(base::net::TcpConn& conn) {
    std::vector<uint8_t> buffer(256 * 1024);
    while (auto n = conn.read(buffer)) received_.fetch_add(*n);
  }
  void send(base::net::TcpConn& conn) {
    const std::vector<uint8_t> chunk(kWriteBytes, 0x5a);
    for (size_t sent = 0; sent < kTotalBytes; sent += chunk.size())
      if (!conn.writeAll(chunk)) break;
    (void)conn.close();
  }

  const bool sends_;
  std::unique_ptr<base::net::TcpListener> ln_;
  std::atomic<uint64_t> received_{0};
  std::thread thread_;
  std::vector<std::thread> workers_;  // the accept thread's alone until it is joined
};

// Writes kTotalBytes into conn, or reads until kTotalBytes came; false on an early end.
bool moveBytes(base::net::TcpConn& conn, bool upload, const Target& target) {
  if (upload) {
    const std::vector<uint8_t> chunk(kWriteBytes, 0x5a);
    for (size_t sent = 0; sent < kTotalBytes; sent += chunk.size())
      if (!conn.writeAll(chunk)) return false;
    for (int spins = 0; target.received() < kTotalBytes && spins < 600000; ++spins) std::this_thread::sleep_for(100us);
    return target.received() >= kTotalBytes;
  }
  std::vector<uint8_t> buffer(256 * 1024);
  size_t got = 0;
  while (got < kTotalBytes) {
    auto n = conn.read(buffer);
    if (!n) return false;
    got += *n;
  }
  return true;
}

// One session link to the fake host with tunnels on it, as a session would have.
struct TunnelSession {
  std::unique_ptr<fakehost::FakeHost> host;
  std::shared_ptr<viewerapp::client> link;
  std::unique_ptr<viewerapp::Tunnels> tunnels;
  std::thread reader;

  bool open() {
    fakehost::Options options;
    options.logTraffic = false;
    options.tunnels.relay = true;
    auto started = fakehost::FakeHost::start(options);
    if (!started) return false;
    host = std::move(*started);
    ws::Dialer dialer;
    dialer.HandshakeTimeout = 10s;
    auto conn = dialer.Dial(host->url("/stream?device=bench&e2e=1&role=control"));
    if (!conn) return false;
    std::shared_ptr<ws::Conn> shared = std::move(*conn);
    link = viewerapp::client::make(std::make_shared<vtransport::WS>(shared));
    if (!link->handshakeE2E(options.key)) return false;
    tunnels = std::make_unique<viewerapp::Tunnels>(viewerapp::Tunnels::Env{
        .send = [this](std::span<const uint8_t> frame) { (void)link->sendTunnel(frame); }});
    link->setCallbacks({.onTunnel = [this](viewerapp::ByteView payload) { tunnels->onTunnel(payload); }});
    reader = std::thread([l = link] { l->run(); });
    return true;
  }
  ~TunnelSession() {
    if (link) link->close();
    if (reader.joinable()) reader.join();
    tunnels.reset();
    if (host) host->stop();
  }
};

int freePort() {
  auto ln = base::net::TcpListener::listen(*base::net::Address::parse("127.0.0.1:0"));
  if (!ln) std::abort();
  const int port = (*ln)->localAddress().port();
  (void)(*ln)->close();
  return port;
}

void BM_TunnelThroughFakeHost(benchmark::State& state) {
  const bool upload = state.range(0) == 1;
  TunnelSession session;
  if (!session.open()) return state.SkipWithError("session");
  for (auto _ : state) {
    state.PauseTiming();
    Target target(!upload);
    const int port = freePort();
    if (!session.tunnels->addTunnel(port, target.address())) return state.SkipWithError("tunnel");
    auto conn = base::net::TcpConn::dial("127.0.0.1:" + std::to_string(port), 5s);
    if (!conn) return state.SkipWithError("dial");
    state.ResumeTiming();
    if (!moveBytes(**conn, upload, target)) return state.SkipWithError("stream ended early");
    state.PauseTiming();
    (void)(*conn)->close();
    session.tunnels->removeTunnel(port);
    state.ResumeTiming();
  }
  setRate(state, kTotalBytes);
}
BENCHMARK(BM_TunnelThroughFakeHost)->ArgName("upload")->Arg(1)->Arg(0)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LoopbackTcpReference(benchmark::State& state) {
  const bool upload = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    Target target(!upload);
    auto conn = base::net::TcpConn::dial(target.address(), 5s);
    if (!conn) return state.SkipWithError("dial");
    state.ResumeTiming();
    if (!moveBytes(**conn, upload, target)) return state.SkipWithError("stream ended early");
    state.PauseTiming();
    (void)(*conn)->close();
    state.ResumeTiming();
  }
  setRate(state, kTotalBytes);
}
BENCHMARK(BM_LoopbackTcpReference)->ArgName("upload")->Arg(1)->Arg(0)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// As bench/e2e's BM_SealOpen at the tunnel's message size.
void BM_SealOpenReference(benchmark::State& state) {
  e2e::Key key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 5);
  auto sealer = e2e::NewSealer(key);
  auto opener = e2e::NewOpener(key);
  if (!sealer || !opener) std::abort();
  const uint8_t channel[] = {5};
  const e2e::Bytes plaintext(32 * 1024 + 5, 0x5a);  // one full data message: header and chunk
  for (auto _ : state) {
    auto sealed = sealer->Seal(plaintext, channel);
    auto opened = opener->Open(*sealed, channel);
    if (!opened) std::abort();
    benchmark::DoNotOptimize(opened->data());
  }
  setRate(state, plaintext.size());
}
BENCHMARK(BM_SealOpenReference);

}  // namespace
