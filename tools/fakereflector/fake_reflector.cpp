/*
 * Answers UDP probes on two neighbouring ports with the address each probe came from, or with a
 * changed answer or none, as the mode asks. start() binds the pair and a third socket, then runs
 * serve() on one task for each port of the pair. serve() filters and counts probes, answerFor()
 * builds the text, and guard_ does the sending. stop() closes the sockets to end both loops.
 */
#include "fakereflector/fake_reflector.h"

#include <vector>

#include "punch/packets.h"

namespace fakereflector {

namespace {

// How often start() looks for a free pair of neighbouring ports before it gives up.
constexpr int kPortPairAttempts = 64;

base::Result<std::unique_ptr<base::net::UdpSocket>> bindAt(const base::net::Address& address) {
  return base::net::UdpSocket::bind(address, {.dualStack = false});
}

// The port a router that maps per destination would have used toward the second port.
uint16_t otherMapping(uint16_t port) { return port <= 64535 ? port + 1000 : port - 1000; }

}  // namespace

base::Result<std::unique_ptr<FakeReflector>> FakeReflector::start(ReflectorOptions options) {
  std::array<std::shared_ptr<base::net::UdpSocket>, 3> sockets;
  for (int attempt = 0; attempt < kPortPairAttempts && !sockets[1]; ++attempt) {
    ZVN_TRY(auto first, bindAt(options.bind));
    const uint16_t port = first->localAddress().port();
    // Port 65535 has no upper neighbour, so the socket is let go and another try made.
    if (port == 65535) continue;
    auto second = bindAt(options.bind.withPort(static_cast<uint16_t>(port + 1)));
    if (!second) {
      // A fixed port would give the same pair on each try, so its error is returned at once. With
      // port 0 the system may pick a better one next time.
      if (options.bind.port() != 0) return base::fail(second.error());
      continue;
    }
    sockets[0] = std::move(first);
    sockets[1] = std::move(*second);
  }
  if (!sockets[1]) return base::fail("fakereflector: no free pair of neighbouring ports");
  ZVN_TRY(auto third, bindAt(options.bind.withPort(0)));
  sockets[2] = std::move(third);
  auto reflector = std::make_unique<FakeReflector>(Private{}, std::move(options), std::move(sockets));
  for (int port = 0; port < 2; ++port)
    ZVN_TRY_VOID(reflector->tasks_.spawn("fake-reflector", [self = reflector.get(), port](std::stop_token) {
      self->serve(port);
    }));
  return reflector;
}

FakeReflector::FakeReflector(Private, ReflectorOptions options,
                             std::array<std::shared_ptr<base::net::UdpSocket>, 3> sockets)
    : options_(std::move(options)), guard_(options_.alsoAllowed), sockets_(std::move(sockets)) {}

FakeReflector::~FakeReflector() { stop(); }

void FakeReflector::stop() {
  // Closing comes before the join because the tasks do not watch their stop token; they leave when
  // a receive fails on a closed socket.
  for (auto& socket : sockets_) (void)socket->close();
  tasks_.join();
}

// Here port is the index 0 or 1 into the pair, not a port number; nullopt means no answer is sent.
std::optional<std::string> FakeReflector::answerFor(int port, const base::net::Address& from) {
  base::net::Address seen = from;
  switch (options_.mode) {
    case ReflectorMode::Silent:
      return std::nullopt;
    case ReflectorMode::SecondPortSilent:
      if (port == 1) return std::nullopt;
      break;
    case ReflectorMode::MappingPerDestination:
      // A sender at port 40000 is told 40000 by the first port and 41000 by the second; 65000
      // becomes 64000, staying within 16 bits.
      if (port == 1) seen = from.withPort(otherMapping(from.port()));
      break;
    case ReflectorMode::DifferentFirstSourceOnly:
      if (port == 1) {
        std::lock_guard lock(mutex_);
        // The first source to probe the second port is remembered and gets a shifted port on each
        // such probe; other sources get their real one.
        if (!firstSource_) firstSource_ = from;
        if (*firstSource_ == from) seen = from.withPort(otherMapping(from.port()));
      }
      break;
    case ReflectorMode::BadText:
      // Returns here, so fixedText and lineEnd have no effect in this mode.
      return std::string(punch::kAnswerPrefix) + "nonsense";
    case ReflectorMode::SameMapping:
    case ReflectorMode::AnswerFromOtherPort:
      break;
  }
  std::string answer(punch::kAnswerPrefix);
  answer += options_.fixedText ? *options_.fixedText : seen.unmapped().toString();
  if (options_.lineEnd) answer += "\r\n";
  return answer;
}

void FakeReflector::serve(int port) {
  auto& socket = *sockets_[port];
  std::vector<uint8_t> buffer(punch::kReadBuffer);
  for (;;) {
    auto got = socket.recvFrom(buffer);
    if (!got) {
      // Other receive errors are passed over, so one of them does not end the answers on this
      // port.
      if (socket.isClosed()) return;
      continue;
    }
    const std::string_view datagram(reinterpret_cast<const char*>(buffer.data()), got->size);
    if (datagram != punch::kProbe) continue;
    // Counted before the mode is applied, so probes left unanswered on purpose show up here but
    // not in answers_.
    probes_[port].fetch_add(1);
    auto answer = answerFor(port, got->from);
    if (!answer) continue;
    // Sending from the third socket makes the answer arrive from a port the client did not probe.
    auto& from = options_.mode == ReflectorMode::AnswerFromOtherPort ? *sockets_[2] : socket;
    if (guard_.sendTo(from, *answer, got->from)) answers_[port].fetch_add(1);
  }
}

}  // namespace fakereflector
