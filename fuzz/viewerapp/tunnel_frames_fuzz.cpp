// The host's tunnel-channel messages, as arbitrary bytes, into a session's tunnels. The input is
// a run of messages, each a 16-bit big-endian length and that many bytes. One tunnel with one
// live stream (its local side drained by a reader that never writes) is set up once and set up
// again whenever an input ended it; messages for stream id 1 are sent to that live stream.
// Properties: never crash, never hang (a delivery waits only while the drained queue is full);
// what the tunnels send back is only whole messages, and never data (the local side wrote none).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "base/net/address.h"
#include "base/net/tcp.h"
#include "viewerapp/side/tunnel_frames.h"
#include "viewerapp/side/tunnels.h"

using namespace viewerapp;
using namespace std::chrono_literals;

namespace {

struct Harness {
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> sent;  // guarded by mutex
  std::unique_ptr<Tunnels> tunnels;
  int port = 0;
  uint32_t liveId = 0;
  std::shared_ptr<base::net::TcpConn> local;
  std::thread drain;

  Harness() {
    tunnels = std::make_unique<Tunnels>(Tunnels::Env{
        .send =
            [this](std::span<const uint8_t> header, std::span<const uint8_t> payload) {
              std::lock_guard lock(mutex);
              std::vector<uint8_t> message(header.begin(), header.end());
              message.insert(message.end(), payload.begin(), payload.end());
              sent.push_back(std::move(message));
            },
        .times = {.answerWait = 2s, .writeDeadline = 2s},
    });
    for (int tries = 0; tries < 20 && port == 0; ++tries) {
      auto ln = base::net::TcpListener::listen(*base::net::Address::parse("127.0.0.1:0"));
      if (!ln) std::abort();
      const int candidate = (*ln)->localAddress().port();
      (void)(*ln)->close();
      if (tunnels->addTunnel(candidate, "10.0.0.7:22")) port = candidate;
    }
    if (port == 0) std::abort();
  }

  // The id of the newest open sent, waiting up to two seconds.
  uint32_t awaitOpen() {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(mutex);
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
          auto frame = parseTunnelFrame(*it);
          if (frame && frame->letter == kTunnelOpen && frame->id > liveId) return frame->id;
        }
      }
      std::this_thread::sleep_for(10ms);
    }
    std::abort();
  }

  void ensureLive() {
    if (local && !local->isClosed()) return;
    if (drain.joinable()) drain.join();
    auto conn = base::net::TcpConn::dial("127.0.0.1:" + std::to_string(port), 2s);
    if (!conn) std::abort();
    local = std::move(*conn);
    liveId = awaitOpen();
    tunnels->onTunnel(encodeTunnelFrame(liveId, kTunnelAnswer, std::vector<uint8_t>{0}));
    drain = std::thread([conn = local] {
      std::vector<uint8_t> buffer(64 * 1024);
      while (conn->read(buffer)) {
      }
      (void)conn->close();
    });
  }

  // Ends the tunnels' tasks and the drain thread. Closing the tunnels closes their side of the
  // live stream, so the drain's read ends.
  void shutDown() {
    tunnels.reset();
    if (drain.joinable()) drain.join();
  }
};

// Lives for the whole run, and its threads end before the process's globals are destroyed: a
// task still running at exit would use an error sentinel (base::kEOF...) already gone.
Harness& harness() {
  static Harness* h = [] {
    auto* made = new Harness();
    std::atexit([] { harness().shutDown(); });
    return made;
  }();
  return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = harness();
  h.ensureLive();
  std::span<const uint8_t> input(data, size);
  for (int messages = 0; input.size() >= 2 && messages < 64; ++messages) {
    const size_t length = size_t(input[0]) << 8 | input[1];
    input = input.subspan(2);
    std::vector<uint8_t> message(input.begin(), input.begin() + std::ptrdiff_t(std::min(length, input.size())));
    input = input.subspan(std::min(length, input.size()));
    if (message.size() >= 4 && message[0] == 0 && message[1] == 0 && message[2] == 0 && message[3] == 1) {
      message[0] = uint8_t(h.liveId >> 24);
      message[1] = uint8_t(h.liveId >> 16);
      message[2] = uint8_t(h.liveId >> 8);
      message[3] = uint8_t(h.liveId);
    }
    h.tunnels->onTunnel(message);
  }
  std::lock_guard lock(h.mutex);
  for (const auto& message : h.sent) {
    auto frame = parseTunnelFrame(message);
    if (!frame || frame->letter == kTunnelData) std::abort();
  }
  h.sent.clear();
  return 0;
}
