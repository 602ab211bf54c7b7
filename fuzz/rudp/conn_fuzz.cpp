// Feeds one connection any sequence of received datagrams, clock steps, sends and reads, on a
// stepped pump and a virtual clock. Whatever arrives, nothing crashes and the held state stays
// within its caps: 256 segments in flight, 512 early segments, one 64 MiB frame of stream.
//
// Input: a list of operations, each one byte of kind and its arguments:
//   0 len(u16) bytes   a datagram (as long as the input goes)
//   1 n                move the clock n × 5 ms, stepping the pump at each 5 ms
//   2 n                send a message of n × 97 bytes
//   3                  read one message if one is complete
//   4 seq(u32) n       a DATA with that number and n bytes of payload
#include <cstdint>
#include <cstdlib>
#include <span>

#include "base/clock.h"
#include "rudp/conn.h"

using namespace std::chrono_literals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::ManualClock clock;
  auto made = rudp::newConn([](std::span<const uint8_t>) { return base::ok(); }, 25ms, 30s, 8s,
                            {.clock = &clock, .quiet = [](std::string_view) {}, .pump = rudp::PumpMode::Stepped});
  if (!made) std::abort();
  rudp::Conn& conn = **made;
  (void)conn.SetReadDeadline(clock.now());  // reads never wait
  std::span<const uint8_t> input(data, size);
  const auto take = [&](size_t n) {
    n = std::min(n, input.size());
    auto out = input.first(n);
    input = input.subspan(n);
    return out;
  };
  bool alive = true;
  while (alive && !input.empty()) {
    const uint8_t kind = take(1)[0] % 5;
    switch (kind) {
      case 0: {
        auto length = take(2);
        const size_t n = length.size() == 2 ? (length[0] << 8 | length[1]) : 0;
        conn.Deliver(take(n));
        alive = conn.step();
        break;
      }
      case 1: {
        auto n = take(1);
        for (int i = 0; alive && !n.empty() && i < n[0]; ++i) {
          clock.advance(5ms);
          alive = conn.step();
        }
        break;
      }
      case 2: {
        auto n = take(1);
        const rudp::Bytes message(n.empty() ? 0 : n[0] * 97, 0x5a);
        auto queued = conn.TrySendMessage(message);
        alive = queued.has_value() && conn.step();
        break;
      }
      case 3:
        (void)conn.ReadMessage();
        break;
      case 4: {
        auto seq = take(4);
        auto n = take(1);
        if (seq.size() < 4) break;
        rudp::Bytes payload(n.empty() ? 0 : n[0] * 5, 0x11);
        conn.Deliver(rudp::makeData(rudp::readU32(seq.data()), payload));
        alive = conn.step();
        break;
      }
    }
    const auto view = conn.view();
    if (view.unacked > rudp::kMaxInFlight || view.early > rudp::kMaxEarlySegments) std::abort();
    if (view.receiveBuffer > rudp::kMaxFrameLength + rudp::kFrameHeaderBytes + 4 * rudp::kMaxPayload * rudp::kMaxEarlySegments) std::abort();
  }
  return 0;
}
