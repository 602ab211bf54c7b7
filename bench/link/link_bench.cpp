// The session link's data path over loopback, each figure beside its anchor from the same run:
//   goodput viewer to host (file chunks the fake host opens) and host to viewer (video payloads
//     the link opens), at 8 KiB, 64 KiB and 1 MiB, beside raw TCP (send/recv of the same sizes)
//     and a bare WebSocket pair (the same sizes unsealed, each way);
//   control messages per second (sealed "move" messages the host opens and decodes) beside the
//     bare WebSocket carrying the same messages unsealed: encoded the same way by the sender and
//     decoded the same way by the receiver, so the difference is what the link adds;
//   one input event from sendCtrl to the socket, p50 and p99, beside one plain send() of the
//     bytes it puts on the wire (the two by turns, event after event);
//   and the link's own cost per control message (BM_SendCtrl, into a transport that drops it)
//     beside sealing alone.
// Every benchmark runs on connections made once for the program (the key exchange is not part of
// any figure); an iteration ends only when the far end has everything it sent, so nothing spills
// into the next benchmark. Unless told otherwise it runs five repetitions, interleaved at random,
// reports their medians and then prints each goal's ratio and the load average the run saw. Run
// it through `scripts/bench link`.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/net/tcp.h"
#include "e2e/e2e.h"
#include "fakehost/fake_host.h"
#include "fakehost/http_request.h"
#include "viewerapp/screen/input_messages.h"
#include "viewerapp/session/link_client.h"
#include "vtransport/ws_transport.h"
#include "wire/codec.h"
#include "ws/dialer.h"

using namespace std::chrono_literals;

namespace {

constexpr int64_t kSizes[] = {8 << 10, 64 << 10, 1 << 20};
// Bytes one goodput iteration moves before it waits for the far end to have them all.
constexpr size_t kBytesPerIteration = 8 << 20;
// Control messages per iteration of the message-rate benchmarks.
constexpr int kControlBatch = 256;
// Input events per latency sample set, and the pause between two (input comes one at a time).
constexpr int kInputEvents = 2000;
constexpr auto kInputGap = 50us;
// How long an iteration waits for the far end before it calls the run broken.
constexpr auto kDrainLimit = 30s;

// Waits until `count()` reaches `target`; false when the far end stopped taking.
template <class Count>
bool drain(Count count, uint64_t target) {
  const auto giveUp = std::chrono::steady_clock::now() + kDrainLimit;
  while (count() < target) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::yield();
  }
  return true;
}

// [SECTION] The connections, made once

// The viewer's link to the fake host, keyed, with its read loop counting video bytes.
struct LinkRig {
  std::unique_ptr<fakehost::FakeHost> host;
  std::shared_ptr<viewerapp::client> link;
  std::shared_ptr<fakehost::HostSession> session;
  std::atomic<uint64_t> videoBytes{0};
  std::thread reader;

  base::Status start() {
    fakehost::Options options;
    options.logTraffic = false;
    ZVN_TRY(host, fakehost::FakeHost::start(options));
    ws::Dialer dialer;
    dialer.HandshakeTimeout = 10s;
    ZVN_TRY(std::unique_ptr<ws::Conn> conn, dialer.Dial(host->url("/stream?device=bench&e2e=1&role=control")));
    conn->SetReadLimit(64 << 20);
    std::shared_ptr<ws::Conn> shared = std::move(conn);
    link = viewerapp::client::make(std::make_shared<vtransport::WS>(shared));
    ZVN_TRY_VOID(link->handshakeE2E(options.key));
    viewerapp::linkCallbacks callbacks;
    callbacks.onFrame = [this](viewerapp::ByteView payload) {
      videoBytes.fetch_add(payload.size(), std::memory_order_relaxed);
    };
    link->setCallbacks(callbacks);
    reader = std::thread([this] { link->run(); });
    for (int i = 0; i < 1000 && !(session && !session->fingerprint().empty()); ++i) {
      session = host->latestSession();
      std::this_thread::sleep_for(5ms);
    }
    if (!session) return base::fail("bench: the fake host has no session");
    return base::ok();
  }
  void stop() {
    if (link) link->close();
    if (reader.joinable()) reader.join();
    if (host) host->stop();
  }
};

// A plain TCP pair on loopback (blocking sockets, TCP_NODELAY as the link's), whose receiving
// end counts what it reads.
struct TcpRig {
  int sender = -1;
  int receiver = -1;
  std::atomic<uint64_t> received{0};
  std::thread drainer;

  base::Status start() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return base::fail("bench: cannot listen on loopback");
    sender = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      return base::fail("bench: cannot connect on loopback");
    receiver = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    const int one = 1;
    ::setsockopt(sender, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(receiver, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    drainer = std::thread([this] {
      std::vector<uint8_t> buffer(1 << 20);
      for (;;) {
        const ssize_t got = ::recv(receiver, buffer.data(), buffer.size(), 0);
        if (got <= 0) return;
        received.fetch_add(static_cast<uint64_t>(got), std::memory_order_relaxed);
      }
    });
    return base::ok();
  }
  bool sendAll(const uint8_t* data, size_t size) {
    while (size > 0) {
      const ssize_t sent = ::send(sender, data, size, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data += sent;
      size -= static_cast<size_t>(sent);
    }
    return true;
  }
  void stop() {
    if (sender >= 0) ::shutdown(sender, SHUT_RDWR);
    if (drainer.joinable()) drainer.join();
    if (sender >= 0) ::close(sender);
    if (receiver >= 0) ::close(receiver);
  }
};

// A bare WebSocket pair on loopback (our ws::Conn at both ends, the fake host's HTTP side for
// the upgrade); each end reads in place and counts bytes, and the server decodes each text
// message as a control message, as the fake host decodes what it opens.
struct WsRig {
  std::unique_ptr<base::net::TcpListener> listener;
  std::shared_ptr<ws::Conn> client;
  std::shared_ptr<ws::Conn> server;
  std::atomic<uint64_t> atServerControl{0};  // text messages decoded
  std::atomic<uint64_t> atServerBytes{0};
  std::atomic<uint64_t> atClientBytes{0};
  std::thread serverReader;
  std::thread clientReader;

  base::Status start() {
    ZVN_TRY(listener, base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, 0)));
    std::thread acceptor([this] {
      auto accepted = listener->accept();
      if (!accepted) return;
      std::shared_ptr<base::net::TcpConn> tcp = std::move(*accepted);
      auto request = fakehost::readRequest(*tcp);
      if (!request || !tcp->writeAll(fakehost::switchingProtocolsAnswer(request->request))) return;
      server = std::make_shared<ws::Conn>(std::make_unique<fakehost::PrefixedStream>(tcp, request->leftover),
                                          ws::Role::Server);
    });
    ws::Dialer dialer;
    dialer.HandshakeTimeout = 10s;
    auto dialed = dialer.Dial("ws://" + listener->localAddress().toString() + "/stream");
    acceptor.join();
    if (!dialed) return base::fail(dialed.error());
    if (!server) return base::fail("bench: the bare WebSocket was not accepted");
    client = std::move(*dialed);
    client->SetReadLimit(64 << 20);
    server->SetReadLimit(64 << 20);
    serverReader = std::thread([this] {
      while (auto message = server->ReadMessageInPlace()) {
        if (message->opcode == ws::kText) {
          if (wire::decodeMsg(message->text())) atServerControl.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        atServerBytes.fetch_add(message->payload.size(), std::memory_order_relaxed);
      }
    });
    clientReader = std::thread([this] {
      while (auto message = client->ReadMessageInPlace())
        atClientBytes.fetch_add(message->payload.size(), std::memory_order_relaxed);
    });
    return base::ok();
  }
  void stop() {
    if (client) (void)client->UnderlyingConn().close();
    if (server) (void)server->UnderlyingConn().close();
    if (serverReader.joinable()) serverReader.join();
    if (clientReader.joinable()) clientReader.join();
    if (listener) (void)listener->close();
  }
};

struct Rigs {
  LinkRig link;
  TcpRig tcp;
  WsRig ws;
  std::string failure;  // why the rigs could not start; every benchmark then says so

  Rigs() {
    if (auto started = link.start(); !started) failure = "link: " + started.error().text();
    if (auto started = tcp.start(); !started && failure.empty()) failure = "tcp: " + started.error().text();
    if (auto started = ws.start(); !started && failure.empty()) failure = "ws: " + started.error().text();
  }
  void stop() {
    link.stop();
    tcp.stop();
    ws.stop();
  }
};

Rigs* gRigs = nullptr;  // made by main before the benchmarks run

bool ready(benchmark::State& state) {
  if (gRigs == nullptr || !gRigs->failure.empty()) {
    state.SkipWithError(gRigs == nullptr ? "no connections" : gRigs->failure.c_str());
    return false;
  }
  return true;
}

std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  return bytes;
}

// [SECTION] Goodput

// Sends `size`-byte messages until kBytesPerIteration have gone, then waits until the far end
// counted them; bytes_per_second is the payload the far end received.
template <class Send, class Received>
void goodput(benchmark::State& state, Send send, Received received) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> payload = pattern(size);
  const int perIteration = static_cast<int>(std::max<size_t>(1, kBytesPerIteration / size));
  uint64_t target = received();
  for (auto _ : state) {
    for (int i = 0; i < perIteration; ++i) {
      if (!send(payload)) return state.SkipWithError("send failed");
    }
    target += static_cast<uint64_t>(perIteration) * size;
    if (!drain(received, target)) return state.SkipWithError("the far end stopped taking");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * perIteration * static_cast<int64_t>(size));
}

void BM_LinkViewerToHost(benchmark::State& state) {
  if (!ready(state)) return;
  LinkRig& rig = gRigs->link;
  const uint64_t size = static_cast<uint64_t>(state.range(0));
  goodput(
      state, [&](const std::vector<uint8_t>& chunk) { return rig.link->sendFileChunk(chunk).has_value(); },
      [&] { return rig.host->inbound() * size; });
}

void BM_LinkHostToViewer(benchmark::State& state) {
  if (!ready(state)) return;
  LinkRig& rig = gRigs->link;
  goodput(
      state, [&](const std::vector<uint8_t>& frame) { return rig.session->sendVideo(frame).has_value(); },
      [&] { return rig.videoBytes.load(std::memory_order_relaxed); });
}

void BM_RawTcpReference(benchmark::State& state) {
  if (!ready(state)) return;
  TcpRig& rig = gRigs->tcp;
  goodput(
      state, [&](const std::vector<uint8_t>& bytes) { return rig.sendAll(bytes.data(), bytes.size()); },
      [&] { return rig.received.load(std::memory_order_relaxed); });
}

void BM_BareWsClientToServerReference(benchmark::State& state) {
  if (!ready(state)) return;
  WsRig& rig = gRigs->ws;
  goodput(
      state, [&](const std::vector<uint8_t>& bytes) { return rig.client->WriteMessage(ws::kBinary, bytes).has_value(); },
      [&] { return rig.atServerBytes.load(std::memory_order_relaxed); });
}

void BM_BareWsServerToClientReference(benchmark::State& state) {
  if (!ready(state)) return;
  WsRig& rig = gRigs->ws;
  goodput(
      state, [&](const std::vector<uint8_t>& bytes) { return rig.server->WriteMessage(ws::kBinary, bytes).has_value(); },
      [&] { return rig.atClientBytes.load(std::memory_order_relaxed); });
}

void sizes(benchmark::internal::Benchmark* bench) {
  for (const int64_t size : kSizes) bench->Arg(size);
  bench->UseRealTime();
}
BENCHMARK(BM_LinkViewerToHost)->Apply(sizes);
BENCHMARK(BM_LinkHostToViewer)->Apply(sizes);
BENCHMARK(BM_RawTcpReference)->Apply(sizes);
BENCHMARK(BM_BareWsClientToServerReference)->Apply(sizes);
BENCHMARK(BM_BareWsServerToClientReference)->Apply(sizes);

// [SECTION] Control messages

wire::Msg moveMessage(int i) { return viewerapp::moveMessage(0.25 + (i % 100) * 0.001, 0.75); }

void BM_LinkControlMessages(benchmark::State& state) {
  if (!ready(state)) return;
  LinkRig& rig = gRigs->link;
  uint64_t target = rig.host->inbound();
  int i = 0;
  for (auto _ : state) {
    for (int n = 0; n < kControlBatch; ++n) {
      if (!rig.link->sendCtrl(moveMessage(i++))) return state.SkipWithError("send failed");
    }
    target += kControlBatch;
    if (!drain([&] { return rig.host->inbound(); }, target)) return state.SkipWithError("the host stopped taking");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kControlBatch);
}
BENCHMARK(BM_LinkControlMessages)->UseRealTime();

// The same messages as BM_LinkControlMessages, encoded as the link encodes them (into one kept
// text) and decoded at the far end as the fake host decodes them, unsealed on a bare WebSocket.
void BM_BareWsControlMessagesReference(benchmark::State& state) {
  if (!ready(state)) return;
  WsRig& rig = gRigs->ws;
  uint64_t target = rig.atServerControl.load();
  std::string json;
  int i = 0;
  for (auto _ : state) {
    for (int n = 0; n < kControlBatch; ++n) {
      wire::encodeTo(moveMessage(i++), json);
      if (!rig.client->WriteMessage(ws::kText, json)) return state.SkipWithError("send failed");
    }
    target += kControlBatch;
    if (!drain([&] { return rig.atServerControl.load(); }, target)) return state.SkipWithError("the far end stopped");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kControlBatch);
}
BENCHMARK(BM_BareWsControlMessagesReference)->UseRealTime();

// [SECTION] Input latency

wire::Msg inputEvent(int i) { return viewerapp::keyMessage("KeyA", i % 2 == 0); }

double percentile(std::vector<double>& micros, int percent) {
  std::sort(micros.begin(), micros.end());
  return micros[micros.size() * static_cast<size_t>(percent) / 100];
}

// One input event through the link (sendCtrl until the bytes are in the socket) and one plain
// send() of the bytes that event puts on the wire, by turns, kInputEvents of each with a pause
// before every one (input comes one event at a time): both see the same moments of the
// machine. Reports link_p50_us, link_p99_us, send_p50_us and send_p99_us.
void BM_InputEventBesidePlainSend(benchmark::State& state) {
  if (!ready(state)) return;
  LinkRig& link = gRigs->link;
  TcpRig& tcp = gRigs->tcp;
  const size_t wireSize = 6 + 1 + wire::encode(inputEvent(0)).size() + e2e::kSealOverhead;  // header, channel, seal
  const std::vector<uint8_t> bytes = pattern(wireSize);
  const uint64_t hostBefore = link.host->inbound();
  const uint64_t tcpBefore = tcp.received.load();
  std::vector<double> viaLink;
  std::vector<double> viaSend;
  const auto timed = [](auto&& send, std::vector<double>& into) {
    const auto pauseUntil = std::chrono::steady_clock::now() + kInputGap;
    while (std::chrono::steady_clock::now() < pauseUntil) {
    }
    const auto start = std::chrono::steady_clock::now();
    const bool sent = send();
    into.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    return sent;
  };
  for (auto _ : state) {
    for (int i = 0; i < kInputEvents; ++i) {
      const bool linkFirst = i % 2 == 0;  // neither always follows the other
      for (int turn = 0; turn < 2; ++turn) {
        const bool ok = (turn == 0) == linkFirst
                            ? timed([&] { return link.link->sendCtrl(inputEvent(i)).has_value(); }, viaLink)
                            : timed([&] { return ::send(tcp.sender, bytes.data(), wireSize, MSG_NOSIGNAL) ==
                                                 static_cast<ssize_t>(wireSize); },
                                    viaSend);
        if (!ok) return state.SkipWithError("send failed");
      }
    }
  }
  const uint64_t events = static_cast<uint64_t>(state.iterations()) * kInputEvents;
  if (!drain([&] { return link.host->inbound(); }, hostBefore + events) ||
      !drain([&] { return tcp.received.load(); }, tcpBefore + events * wireSize))
    return state.SkipWithError("the far end stopped taking");
  state.counters["link_p50_us"] = percentile(viaLink, 50);
  state.counters["link_p99_us"] = percentile(viaLink, 99);
  state.counters["send_p50_us"] = percentile(viaSend, 50);
  state.counters["send_p99_us"] = percentile(viaSend, 99);
}
BENCHMARK(BM_InputEventBesidePlainSend)->Iterations(1)->UseRealTime();

// [SECTION] The link's own work per message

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
  std::vector<uint8_t> out(e2e::SealedSize(json.size()));
  const e2e::ByteView piece = e2e::asBytes(json);
  for (auto _ : state) {
    auto sealed = sealer->SealInto({&piece, 1}, std::span<const uint8_t>(&channel, 1), out);
    benchmark::DoNotOptimize(sealed);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SealOnlyReference);

// [SECTION] Medians and goals

// The machine's load average (1, 5 and 15 minutes) as /proc/loadavg gives it, or "unknown": the
// figures mean little without it when other work shares the cores.
std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(file >> one >> five >> fifteen)) return "unknown";
  return one + " " + five + " " + fifteen;
}

// Keeps the median of every benchmark's repetitions (or its single run) as the console shows it.
class MedianReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) continue;
      std::string name = run.run_name.str();
      if (const size_t cut = name.find("/real_time"); cut != std::string::npos) name.erase(cut);
      if (const size_t cut = name.find("/iterations:"); cut != std::string::npos) name.erase(cut);
      // A median replaces the single runs of the same name (only aggregates are shown by default).
      if (run.run_type == Run::RT_Aggregate || !medians_.count(name)) {
        std::map<std::string, double> values;
        for (const auto& [counter, value] : run.counters) values[counter] = value.value;
        medians_[name] = values;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  double value(const std::string& name, const std::string& counter) const {
    auto it = medians_.find(name);
    if (it == medians_.end()) return 0;
    auto found = it->second.find(counter);
    return found == it->second.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, std::map<std::string, double>> medians_;
};

struct Goal {
  std::string what;
  std::string ours, anchor, counter;
  double scale;  // to the unit shown
  const char* unit;
  enum class Kind { AtLeast, AtMost, None } kind;
  double bound;
};

void printGoals(const MedianReporter& reporter, const std::string& loadAtStart) {
  std::vector<Goal> goals;
  const char* sizeNames[] = {"8 KiB", "64 KiB", "1 MiB"};
  for (size_t i = 0; i < std::size(kSizes); ++i) {
    std::string arg(1, '/');  // (appended, not "/" + ..., which GCC 12 warns about wrongly)
    arg += std::to_string(kSizes[i]);
    const bool main = kSizes[i] == (64 << 10);
    const auto kind = main ? Goal::Kind::AtLeast : Goal::Kind::None;
    goals.push_back({std::string("viewer->host ") + sizeNames[i] + " vs raw TCP", "BM_LinkViewerToHost" + arg,
                     "BM_RawTcpReference" + arg, "bytes_per_second", 1e-9, "GB/s", kind, 0.5});
    goals.push_back({std::string("host->viewer ") + sizeNames[i] + " vs raw TCP", "BM_LinkHostToViewer" + arg,
                     "BM_RawTcpReference" + arg, "bytes_per_second", 1e-9, "GB/s", kind, 0.5});
    goals.push_back({std::string("viewer->host ") + sizeNames[i] + " vs bare WebSocket", "BM_LinkViewerToHost" + arg,
                     "BM_BareWsClientToServerReference" + arg, "bytes_per_second", 1e-9, "GB/s", Goal::Kind::None, 0});
    goals.push_back({std::string("host->viewer ") + sizeNames[i] + " vs bare WebSocket", "BM_LinkHostToViewer" + arg,
                     "BM_BareWsServerToClientReference" + arg, "bytes_per_second", 1e-9, "GB/s", Goal::Kind::None, 0});
  }
  goals.push_back({"control messages vs bare WebSocket", "BM_LinkControlMessages", "BM_BareWsControlMessagesReference",
                   "items_per_second", 1e-3, "k/s", Goal::Kind::AtLeast, 1.0});
  goals.push_back({"input event p50 vs plain send()", "BM_InputEventBesidePlainSend", "", "p50_us", 1, "us",
                   Goal::Kind::None, 0});
  goals.push_back({"input event p99 vs plain send()", "BM_InputEventBesidePlainSend", "", "p99_us", 1, "us",
                   Goal::Kind::AtMost, 1.5});
  goals.push_back({"link work per control message vs seal alone", "BM_SendCtrl", "BM_SealOnlyReference",
                   "items_per_second", 1e-6, "M/s", Goal::Kind::None, 0});

  std::printf("\n%-46s %12s %12s %7s  %-8s %s\n", "goal (medians)", "ours", "anchor", "ratio", "goal", "met");
  for (const Goal& goal : goals) {
    // An empty anchor name: one benchmark measured both, as link_<counter> and send_<counter>.
    const double ours = goal.anchor.empty() ? reporter.value(goal.ours, "link_" + goal.counter)
                                            : reporter.value(goal.ours, goal.counter);
    const double anchor = goal.anchor.empty() ? reporter.value(goal.ours, "send_" + goal.counter)
                                              : reporter.value(goal.anchor, goal.counter);
    if (ours == 0 || anchor == 0) {
      std::printf("%-46s %12s %12s %7s  %-8s %s\n", goal.what.c_str(), "-", "-", "-", "-", "not measured");
      continue;
    }
    const double ratio = ours / anchor;
    char bound[16] = "-";
    const char* met = "";
    if (goal.kind == Goal::Kind::AtLeast) {
      std::snprintf(bound, sizeof bound, ">= %.2f", goal.bound);
      met = ratio >= goal.bound ? "yes" : "NO";
    } else if (goal.kind == Goal::Kind::AtMost) {
      std::snprintf(bound, sizeof bound, "<= %.2f", goal.bound);
      met = ratio <= goal.bound ? "yes" : "NO";
    }
    char oursText[32];
    char anchorText[32];
    std::snprintf(oursText, sizeof oursText, "%.3g %s", ours * goal.scale, goal.unit);
    std::snprintf(anchorText, sizeof anchorText, "%.3g %s", anchor * goal.scale, goal.unit);
    std::printf("%-46s %12s %12s %7.2f  %-8s %s\n", goal.what.c_str(), oursText, anchorText, ratio, bound, met);
  }
  std::printf("conditions: load average %s at the start, %s at the end\n", loadAtStart.c_str(), loadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Five repetitions, interleaved, medians only, unless the command line says otherwise.
  std::vector<std::string> defaults = {"--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                                       "--benchmark_enable_random_interleaving=true"};
  std::vector<char*> args(argv, argv + argc);
  for (std::string& flag : defaults) {
    const std::string name = flag.substr(0, flag.find('='));
    bool given = false;
    for (int i = 1; i < argc; ++i) given = given || std::string(argv[i]).rfind(name, 0) == 0;
    if (!given) args.push_back(flag.data());
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  const std::string loadAtStart = loadAverage();
  Rigs rigs;
  if (!rigs.failure.empty()) std::fprintf(stderr, "link bench: %s\n", rigs.failure.c_str());
  gRigs = &rigs;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printGoals(reporter, loadAtStart);
  gRigs = nullptr;
  rigs.stop();
  benchmark::Shutdown();
  return 0;
}
