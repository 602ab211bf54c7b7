/*
 * Wraps a connection pair as send, receive and close functions, then measures it with a sender
 * thread while the calling thread receives. Both measurements close the pair from a helper thread,
 * and the receive loop runs until receive returns nothing or, for goodput, a message comes after
 * the deadline. A pair therefore serves one measurement.
 */
#include "support/stream_measure.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "base/format.h"
#include "rudp/wire.h"

namespace benchstream {

Pair overStream(std::shared_ptr<rudp::Conn> a, std::shared_ptr<rudp::Conn> b) {
  // The lambdas hold shared pointers, so both connections live as long as a copy of the pair does.
  return Pair{[a](std::span<const uint8_t> m) { return a->SendMessage(m).has_value(); },
              [b]() -> std::optional<std::vector<uint8_t>> {
                auto m = b->ReadMessage();
                if (!m) return std::nullopt;
                return std::move(*m);
              },
              [a, b] {
                (void)a->Close();
                (void)b->Close();
              }};
}

Pair overTcp(std::shared_ptr<base::net::TcpConn> sender, std::shared_ptr<base::net::TcpConn> receiver) {
  return Pair{[sender](std::span<const uint8_t> m) {
                // Big-endian length: a message of 65536 bytes gets the header 00 01 00 00. Header
                // and body are separate writes, so only one thread may send at a time.
                uint8_t header[4] = {static_cast<uint8_t>(m.size() >> 24), static_cast<uint8_t>(m.size() >> 16),
                                     static_cast<uint8_t>(m.size() >> 8), static_cast<uint8_t>(m.size())};
                return sender->writeAll(std::span<const uint8_t>(header, 4)).has_value() && sender->writeAll(m).has_value();
              },
              [receiver]() -> std::optional<std::vector<uint8_t>> {
                uint8_t header[4];
                if (!receiver->readFull(header)) return std::nullopt;
                const uint32_t length = rudp::readU32(header);
                // A length above 64 MiB ends the path before anything is allocated for it.
                if (length > (64u << 20)) return std::nullopt;
                std::vector<uint8_t> message(length);
                if (!receiver->readFull(message)) return std::nullopt;
                return message;
              },
              [sender, receiver] {
                (void)sender->close();
                (void)receiver->close();
              }};
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double goodput(Pair pair, base::Duration span, std::vector<Clock::time_point>* arrivals) {
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    std::vector<uint8_t> message(kGoodputMessage, 0x5a);
    while (!stop && pair.send(message)) {
    }
  });
  const auto start = Clock::now();
  const auto end = start + span;
  uint64_t bytes = 0;
  std::thread stopper([&] {
    std::this_thread::sleep_until(end);
    // Set before closing, so the sender leaves its loop even if a send still succeeds.
    stop = true;
    pair.close();
  });
  while (auto message = pair.receive()) {
    // A message taken after the deadline is not counted, since the total is divided by the nominal
    // span: 1000 messages of 65536 bytes over 10 s give 6553600 bytes per second.
    if (Clock::now() > end) break;
    bytes += message->size();
    if (arrivals != nullptr) arrivals->push_back(Clock::now());
  }
  stopper.join();
  sender.join();
  return static_cast<double>(bytes) / seconds(span);
}

double latencyP99(Pair pair, base::Duration span) {
  std::vector<double> latencies;
  std::thread sender([&] {
    std::vector<uint8_t> message(kLatencyMessage, 0x33);
    const auto start = Clock::now();
    // Send times are fixed from the start, so a late wake-up does not shift the later ones. A span
    // of 10 s plans 1000 messages, the last at 9.99 s.
    for (auto next = start; next - start < span; next += kLatencyPeriod) {
      std::this_thread::sleep_until(next);
      // Stamped at the actual send, not the planned time, so oversleeping does not count as
      // latency.
      const int64_t stamp = Clock::now().time_since_epoch().count();
      std::memcpy(message.data(), &stamp, sizeof stamp);
      if (!pair.send(message)) break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the last ones arrive
    pair.close();
  });
  while (auto message = pair.receive()) {
    if (message->size() < sizeof(int64_t)) continue;
    int64_t stamp = 0;
    std::memcpy(&stamp, message->data(), sizeof stamp);
    latencies.push_back(seconds(Clock::now() - Clock::time_point(Clock::duration(stamp))));
  }
  sender.join();
  if (latencies.empty()) return -1;
  std::sort(latencies.begin(), latencies.end());
  // With 1000 samples this picks index 990 of the sorted list; with one sample, index 0.
  return latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
}

std::string mbps(double bytesPerSecond) { return base::format("%.2f MB/s", bytesPerSecond / 1e6); }
std::string ms(double secondsValue) { return secondsValue < 0 ? "-" : base::format("%.1f ms", secondsValue * 1e3); }

}  // namespace benchstream
