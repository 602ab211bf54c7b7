/*
 * Learns a socket's public address from the reflector and draws conclusions about the router from
 * several such answers. Reflexive does the network work; DetectNAT compares two of its results
 * from one socket, and DetectNATStable repeats that on fresh sockets. SeqPredict does no network
 * work and just extrapolates from endpoints already observed.
 */
#include "punch/reflexive.h"

#include <algorithm>

#include "base/format.h"
#include "base/net/deadline.h"
#include "base/net/errors.h"
#include "punch/stop_wake.h"

namespace punch {

namespace {

// Clears the socket's read deadline on every way out.
struct ClearReadDeadline {
  base::net::UdpSocket& socket;
  ~ClearReadDeadline() { socket.setReadDeadline(base::net::kNoDeadline); }
};

constexpr int kStableAttempts = 2;

}  // namespace

base::Result<base::net::Address> Reflexive(base::net::UdpSocket& socket, const base::net::Address& reflector,
                                           base::Duration timeout, const Options& options) {
  base::Clock& clock = clockOf(options);
  const ClearReadDeadline clear{socket};
  const StopWakesRead wake(socket, options.stop);  // gone before the deadline is cleared
  const auto deadline = clock.now() + timeout;
  std::vector<uint8_t> buffer(kReadBuffer);
  while (clock.now() < deadline) {
    if (options.stop.stop_requested()) return base::fail(stoppedError("reflexive"));
    ZVN_TRY_VOID(socket.sendTo(kProbe, reflector));
    // The window is not cut to the deadline. With a 500 ms timeout, probes leave at 0 and 400 ms
    // and an answer is still taken until about 800 ms.
    const auto windowEnd = clock.now() + options.intervals.probeResend;
    for (;;) {
      if (!armRead(socket, clock.realDeadline(windowEnd), options.stop)) return base::fail(stoppedError("reflexive"));
      auto got = socket.recvFrom(buffer);
      if (!got) {
        // A clock that cannot map time to real deadlines (a test's virtual clock) polls: the
        // window ends when its own time says so.
        if (got.error().is(base::net::kErrTimeout) && clock.now() < windowEnd) continue;
        break;  // the window has passed (or the stop woke the read): probe again
      }
      // Skipped datagrams do not extend the window, because the next read is armed with the same
      // windowEnd.
      if (!sameSource(got->from, reflector)) continue;
      const std::span<const uint8_t> datagram(buffer.data(), got->size);
      auto answer = parseReflectorAnswer(datagram);
      if (!answer) continue;
      // The outer optional said the prefix fits; this inner result says whether the address
      // parsed.
      if (!*answer) {
        const std::string_view text(reinterpret_cast<const char*>(datagram.data()), datagram.size());
        return base::fail(base::errorf("bad reflexive reply %q: %w", text, answer->error()));
      }
      return **answer;
    }
  }
  return base::fail(base::errorf("no reflexive reply from %s", reflector.toString()));
}

NatKind DetectNAT(base::net::UdpSocket& socket, const base::net::Address& first, const base::net::Address& second,
                  base::Duration timeout, const Options& options) {
  auto one = Reflexive(socket, first, timeout, options);
  if (!one) return NatKind::NoAnswer;
  if (!second.valid()) return NatKind::Unknown;
  // This probe has its own full timeout, so the call can take about twice `timeout`.
  auto two = Reflexive(socket, second, timeout, options);
  if (!two) return NatKind::Unknown;
  return *one == *two ? NatKind::SameMapping : NatKind::DifferentMapping;
}

NatKind DetectNATStable(const base::net::Address& reflector, base::Duration timeout, const Options& options,
                        const SocketOpener& open) {
  base::net::Address second;
  // Port 65535 has no successor. `second` then stays invalid, and DetectNAT stops after the first
  // answer with Unknown.
  if (reflector.valid() && reflector.port() != 0 && reflector.port() < 65535)
    second = reflector.withPort(static_cast<uint16_t>(reflector.port() + 1));
  NatKind kind = NatKind::Unknown;
  for (int attempt = 0; attempt < kStableAttempts && !options.stop.stop_requested(); ++attempt) {
    auto socket = open ? open() : base::net::UdpSocket::bind(base::net::Address::any(base::net::Family::IPv4));
    if (!socket) return NatKind::Unknown;
    kind = DetectNAT(**socket, reflector, second, timeout, options);
    (void)(*socket)->close();
    // Only DifferentMapping needs confirming. If the second socket shows SameMapping, that later
    // result is returned.
    if (kind != NatKind::DifferentMapping) return kind;
  }
  // Reached after two DifferentMapping results, or after a stop: Unknown if no attempt ran, else
  // the first attempt's DifferentMapping.
  return kind;
}

std::vector<base::net::Address> SeqPredict(std::span<const base::net::Address> observed, int n) {
  if (observed.size() < 2 || n <= 0) return {};
  std::vector<int> ports;
  for (const auto& address : observed) {
    // A single invalid address or other IP voids the whole prediction.
    if (!address.valid() || !address.sameIp(observed.front())) return {};
    ports.push_back(address.port());
  }
  std::sort(ports.begin(), ports.end());
  const auto spread = static_cast<size_t>(ports.back() - ports.front());
  // Three observations allow a spread of 24. Ports 40000, 40004 and 40010 spread over 10, so
  // prediction starts at 40011.
  if (spread > 8 * observed.size()) return {};
  std::vector<base::net::Address> predicted;
  // Ends at the top port without wrapping: a highest port of 65533 with n = 5 yields just 65534
  // and 65535.
  for (int step = 1; step <= n && ports.back() + step <= 65535; ++step)
    predicted.push_back(observed.front().withPort(static_cast<uint16_t>(ports.back() + step)));
  return predicted;
}

}  // namespace punch
