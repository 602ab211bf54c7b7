// Port-forward throughput: 256 MiB through a tunnel, from a local application over the session
// link to the fake host, which relays it to a loopback target (and the other way), in MB/s; and
// the same 256 MiB as 64 streams at once, with how evenly they were served (the slowest
// stream's time over the fastest's).
//
// Two ways to run it:
//   - as a Google Benchmark program (scripts/bench tunnel): each direction beside the same bytes
//     over one plain loopback TCP connection (the floor of the sockets alone), and Seal + Open of
//     32 KiB messages (the end-to-end layer's share of each tunnel message);
//   - `--once KIND` (up, down, fan-up, fan-down): one measurement, printed as one line
//     "KIND <MB/s> MB/s fairness <slowest/fastest>"; with `--through PORT --target-port T` the
//     bytes go through a forward someone else made on PORT to a target this program opens on T
//     (reference.sh times `ssh -L` that way, taking turns with ours).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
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
// The parallel run: this many streams at once, kTotalBytes between them.
constexpr int kParallelStreams = 64;
// How long one run may take before it is called broken.
constexpr auto kRunLimit = 120s;

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A loopback server: each connection either swallows what comes (counting it) or sends
// `perStream` bytes and closes. Each connection's end (all its bytes counted, or all sent and
// closed) is noted, so the streams' times can be compared.
class Target {
 public:
  Target(bool sends, size_t perStream, uint16_t port = 0) : sends_(sends), perStream_(perStream) {
    auto ln = base::net::TcpListener::listen(*base::net::Address::parseIp("127.0.0.1", port));
    if (!ln) {
      std::fprintf(stderr, "tunnel bench: cannot listen on 127.0.0.1:%d: %s\n", port, ln.error().text().c_str());
      std::exit(1);
    }
    ln_ = std::move(*ln);
    thread_ = std::thread([this] {
      for (;;) {
        auto accepted = ln_->accept();
        if (!accepted) return;
        std::shared_ptr<base::net::TcpConn> conn = std::move(*accepted);
        std::lock_guard lock(mu_);
        workers_.emplace_back([this, conn] { sends_ ? send(*conn) : swallow(*conn); });
      }
    });
  }
  ~Target() {
    (void)ln_->close();
    thread_.join();
    std::lock_guard lock(mu_);
    for (auto& w : workers_) w.join();
  }
  std::string address() const { return ln_->localAddress().toString(); }
  uint64_t received() const { return received_.load(); }
  std::vector<Clock::time_point> ends() const {
    std::lock_guard lock(mu_);
    return ends_;
  }

 private:
  void swallow(base::net::TcpConn& conn) {
    std::vector<uint8_t> buffer(256 * 1024);
    size_t mine = 0;
    while (auto n = conn.read(buffer)) {
      received_.fetch_add(*n);
      mine += *n;
      if (mine == perStream_) noteEnd();
    }
  }
  void send(base::net::TcpConn& conn) {
    const std::vector<uint8_t> chunk(kWriteBytes, 0x5a);
    for (size_t sent = 0; sent < perStream_; sent += chunk.size())
      if (!conn.writeAll(std::span(chunk).first(std::min(chunk.size(), perStream_ - sent)))) break;
    (void)conn.close();
  }
  void noteEnd() {
    std::lock_guard lock(mu_);
    ends_.push_back(Clock::now());
  }

  const bool sends_;
  const size_t perStream_;
  std::unique_ptr<base::net::TcpListener> ln_;
  std::atomic<uint64_t> received_{0};
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::thread> workers_;     // (mu_)
  std::vector<Clock::time_point> ends_;  // (mu_)
};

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
    shared->SetReadLimit(64 << 20);  // as the session dialers set it
    link = viewerapp::client::make(std::make_shared<vtransport::WS>(shared));
    if (!link->handshakeE2E(options.key)) return false;
    // As the session wires it (side.cpp): header and data go to the link as they lie.
    tunnels = std::make_unique<viewerapp::Tunnels>(viewerapp::Tunnels::Env{
        .send = [this](std::span<const uint8_t> header, std::span<const uint8_t> data) {
          (void)link->sendTunnel(header, data);
        }});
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

// [SECTION] One run

struct RunResult {
  bool ok = false;
  double megabytesPerSecond = 0;
  double fairness = 0;  // the slowest stream's time over the fastest's; 1 for one stream
};

// Moves kTotalBytes over `streams` connections to `dialAddress` at once, which lead to `target`:
// written into them (upload) or read from them (download). Times each stream from the common
// start to its end: the target has all its bytes, or the reader has.
RunResult moveThrough(const std::string& dialAddress, Target& target, bool upload, int streams) {
  const size_t perStream = kTotalBytes / static_cast<size_t>(streams);
  std::vector<std::unique_ptr<base::net::TcpConn>> conns;
  for (int i = 0; i < streams; ++i) {
    auto conn = base::net::TcpConn::dial(dialAddress, 5s);
    if (!conn) return {};
    conns.push_back(std::move(*conn));
  }
  std::vector<Clock::time_point> readEnds(static_cast<size_t>(streams));
  std::atomic<int> failed{0};
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> movers;
  for (int i = 0; i < streams; ++i) {
    movers.emplace_back([&, i] {
      base::net::TcpConn& conn = *conns[static_cast<size_t>(i)];
      if (upload) {
        const std::vector<uint8_t> chunk(kWriteBytes, 0x5a);
        for (size_t sent = 0; sent < perStream; sent += chunk.size())
          if (!conn.writeAll(std::span(chunk).first(std::min(chunk.size(), perStream - sent)))) return (void)failed++;
        return;
      }
      std::vector<uint8_t> buffer(256 * 1024);
      size_t got = 0;
      while (got < perStream) {
        auto n = conn.read(buffer);
        if (!n) return (void)failed++;
        got += *n;
      }
      readEnds[static_cast<size_t>(i)] = Clock::now();
    });
  }
  for (auto& mover : movers) mover.join();
  if (upload) {
    const auto giveUp = Clock::now() + kRunLimit;
    while (target.received() < kTotalBytes && Clock::now() < giveUp) std::this_thread::sleep_for(100us);
    if (target.received() < kTotalBytes) return {};
  }
  if (failed.load() > 0) return {};
  const std::vector<Clock::time_point> ends = upload ? target.ends() : readEnds;
  if (ends.size() != static_cast<size_t>(streams)) return {};
  const auto [first, last] = std::minmax_element(ends.begin(), ends.end());
  for (auto& conn : conns) (void)conn->close();
  RunResult result;
  result.ok = true;
  result.megabytesPerSecond = static_cast<double>(kTotalBytes) / 1e6 / seconds(*last - start);
  result.fairness = seconds(*last - start) / seconds(*first - start);
  return result;
}

// Our tunnel: a session to the fake host, a tunnel to the target, the bytes through it.
RunResult throughOurTunnel(bool upload, int streams) {
  TunnelSession session;
  if (!session.open()) return {};
  Target target(!upload, kTotalBytes / static_cast<size_t>(streams));
  const int port = freePort();
  if (!session.tunnels->addTunnel(port, target.address())) return {};
  return moveThrough("127.0.0.1:" + std::to_string(port), target, upload, streams);
}

// [SECTION] The benchmarks

void setRate(benchmark::State& state, const RunResult& run) {
  state.counters["MB/s"] = run.megabytesPerSecond;
  if (state.range(1) > 1) state.counters["fairness"] = run.fairness;
}

// Arguments: upload (1) or download (0), and the number of streams.
void BM_TunnelThroughFakeHost(benchmark::State& state) {
  RunResult last;
  for (auto _ : state) {
    last = throughOurTunnel(state.range(0) == 1, static_cast<int>(state.range(1)));
    if (!last.ok) return state.SkipWithError("the run broke");
    state.SetIterationTime(static_cast<double>(kTotalBytes) / 1e6 / last.megabytesPerSecond);
  }
  setRate(state, last);
}
BENCHMARK(BM_TunnelThroughFakeHost)
    ->ArgNames({"upload", "streams"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, kParallelStreams})
    ->Args({0, kParallelStreams})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LoopbackTcpReference(benchmark::State& state) {
  const bool upload = state.range(0) == 1;
  RunResult last;
  for (auto _ : state) {
    Target target(!upload, kTotalBytes / static_cast<size_t>(state.range(1)));
    last = moveThrough(target.address(), target, upload, static_cast<int>(state.range(1)));
    if (!last.ok) return state.SkipWithError("the run broke");
    state.SetIterationTime(static_cast<double>(kTotalBytes) / 1e6 / last.megabytesPerSecond);
  }
  setRate(state, last);
}
BENCHMARK(BM_LoopbackTcpReference)
    ->ArgNames({"upload", "streams"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(plaintext.size()) / 1e6,
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SealOpenReference);

// [SECTION] --once

struct Kind {
  const char* name;
  bool upload;
  int streams;
};
constexpr Kind kKinds[] = {
    {"up", true, 1}, {"down", false, 1}, {"fan-up", true, kParallelStreams}, {"fan-down", false, kParallelStreams}};

int runOnce(int argc, char** argv) {
  const Kind* kind = nullptr;
  int through = 0;
  int targetPort = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--once") {
      for (const Kind& k : kKinds)
        if (value == k.name) kind = &k;
    } else if (flag == "--through") {
      through = std::atoi(value.c_str());
    } else if (flag == "--target-port") {
      targetPort = std::atoi(value.c_str());
    }
  }
  if (kind == nullptr || (through != 0) != (targetPort != 0)) {
    std::fprintf(stderr, "usage: %s --once up|down|fan-up|fan-down [--through PORT --target-port PORT]\n", argv[0]);
    return 2;
  }
  RunResult result;
  if (through != 0) {
    Target target(!kind->upload, kTotalBytes / static_cast<size_t>(kind->streams), static_cast<uint16_t>(targetPort));
    result = moveThrough("127.0.0.1:" + std::to_string(through), target, kind->upload, kind->streams);
  } else {
    result = throughOurTunnel(kind->upload, kind->streams);
  }
  if (!result.ok) {
    std::fprintf(stderr, "tunnel bench: the %s run broke\n", kind->name);
    return 1;
  }
  std::printf("%s %.1f MB/s fairness %.2f\n", kind->name, result.megabytesPerSecond, result.fairness);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--once") == 0) return runOnce(argc, argv);
    if (std::strcmp(argv[i], "--free-port") == 0) {
      std::printf("%d\n", freePort());
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
