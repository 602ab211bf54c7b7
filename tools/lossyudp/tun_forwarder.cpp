#include "lossyudp/tun_forwarder.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/format.h"

namespace lossyudp {

namespace {

// The longest a direction sleeps with nothing due, so that it sees the stop request.
constexpr auto kIdleWait = std::chrono::milliseconds(5);
// Packets one wake-up takes from a device before it lets due packets out again.
constexpr size_t kBurst = 64;
// Larger than any packet a TUN device hands over (its MTU stays well below).
constexpr size_t kPacketBuffer = 65'536;

base::Status nonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    return base::fail(base::format("lossyudp: O_NONBLOCK on a TUN device: %s", std::strerror(errno)));
  return base::ok();
}

timespec waitFor(base::Duration left) {
  const auto clamped = std::clamp<base::Duration>(left, base::Duration::zero(), kIdleWait);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clamped).count();
  return timespec{.tv_sec = static_cast<time_t>(ns / 1'000'000'000), .tv_nsec = static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

base::Result<std::unique_ptr<TunForwarder>> TunForwarder::start(int tunA, int tunB) {
  std::unique_ptr<TunForwarder> forwarder(new TunForwarder());
  forwarder->fds_[0] = tunA;
  forwarder->fds_[1] = tunB;
  ZVN_TRY_VOID(nonBlocking(tunA));
  ZVN_TRY_VOID(nonBlocking(tunB));
  forwarder->impair({}, {});
  for (int from = 0; from < 2; ++from) {
    Direction& direction = forwarder->directions_[from];
    direction.in = forwarder->fds_[from];
    direction.out = forwarder->fds_[1 - from];
  }
  for (Direction& direction : forwarder->directions_)
    direction.task = std::thread([raw = forwarder.get(), &direction] { raw->forward(direction); });
  return forwarder;
}

TunForwarder::~TunForwarder() {
  stop_ = true;
  for (Direction& direction : directions_) {
    if (direction.task.joinable()) direction.task.join();
  }
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

void TunForwarder::impair(const ImpairmentConfig& aToB, const ImpairmentConfig& bToA) {
  const ImpairmentConfig* configs[2] = {&aToB, &bToA};
  for (int from = 0; from < 2; ++from) {
    auto model = std::make_unique<ImpairmentModel>(*configs[from]);
    std::lock_guard lock(directions_[from].mutex);
    directions_[from].model = std::move(model);
  }
}

ImpairmentStats TunForwarder::stats(Side from) const {
  const Direction& direction = directions_[static_cast<int>(from)];
  std::lock_guard lock(direction.mutex);
  return direction.model->stats();
}

// Lets out what is due, sleeps until a packet waits or the next one is due, takes a burst of
// waiting packets into the model; until the forwarder is destroyed.
void TunForwarder::forward(Direction& direction) {
  auto& clock = base::systemClock();
  std::vector<uint8_t> buffer(kPacketBuffer);
  std::vector<Bytes> arrived;
  std::vector<Bytes> leaving;
  while (!stop_) {
    base::Duration wait = kIdleWait;
    {
      std::lock_guard lock(direction.mutex);
      const auto now = clock.now();
      leaving = direction.model->due(now);
      if (auto next = direction.model->nextDue()) wait = *next - now;
    }
    for (const Bytes& packet : leaving) (void)!::write(direction.out, packet.data(), packet.size());

    pollfd ready{.fd = direction.in, .events = POLLIN, .revents = 0};
    const timespec timeout = waitFor(wait);
    if (::ppoll(&ready, 1, &timeout, nullptr) <= 0) continue;
    arrived.clear();
    while (arrived.size() < kBurst) {
      const ssize_t got = ::read(direction.in, buffer.data(), buffer.size());
      if (got <= 0) break;  // EAGAIN: nothing more waits
      arrived.emplace_back(buffer.begin(), buffer.begin() + got);
    }
    if (arrived.empty()) continue;
    std::lock_guard lock(direction.mutex);
    const auto now = clock.now();
    for (Bytes& packet : arrived) direction.model->admit(std::move(packet), now);
  }
}

}  // namespace lossyudp
