#include "natlab/wan_link.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/format.h"

namespace natlab {

namespace {

// The longest a forwarder sleeps before it looks at the clock again (a delayed packet's time).
constexpr int kForwarderTickMs = 1;

base::Result<int> openTun(const std::string& name) {
  const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return base::fail(base::format("natlab: open /dev/net/tun: %s", std::strerror(errno)));
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  if (::ioctl(fd, TUNSETIFF, &request) != 0) {
    const int saved = errno;
    ::close(fd);
    return base::fail(base::format("natlab: TUNSETIFF %s: %s", name, std::strerror(saved)));
  }
  return fd;
}

base::Status openEnd(const Namespace& ns, const LinkEnd& end, const LinkEnd& other, int& fd) {
  base::Result<int> opened = base::fail("natlab: not opened");
  ZVN_TRY_VOID(ns.inside([&] { opened = openTun(end.device); }));
  ZVN_TRY(fd, std::move(opened));
  ZVN_TRY_VOID(ns.run({"ip", "addr", "add", end.address, "peer", other.address, "dev", end.device}));
  ZVN_TRY_VOID(ns.run({"ip", "link", "set", end.device, "up"}));
  return base::ok();
}

}  // namespace

base::Result<std::unique_ptr<WanLink>> WanLink::make(const Namespace& a, LinkEnd aEnd, const Namespace& b, LinkEnd bEnd) {
  std::unique_ptr<WanLink> link(new WanLink());
  ZVN_TRY_VOID(openEnd(a, aEnd, bEnd, link->tun_[0]));
  ZVN_TRY_VOID(openEnd(b, bEnd, aEnd, link->tun_[1]));
  link->impair({}, {});
  for (int from = 0; from < 2; ++from) link->forwarders_[from] = std::thread([raw = link.get(), from] { raw->forward(from); });
  return link;
}

WanLink::~WanLink() {
  stop_ = true;
  for (auto& forwarder : forwarders_) {
    if (forwarder.joinable()) forwarder.join();
  }
  for (int fd : tun_) {
    if (fd >= 0) ::close(fd);
  }
}

void WanLink::impair(const lossyudp::ImpairmentConfig& aToB, const lossyudp::ImpairmentConfig& bToA) {
  std::lock_guard lock(mutex_);
  models_[0] = std::make_unique<lossyudp::ImpairmentModel>(aToB);
  models_[1] = std::make_unique<lossyudp::ImpairmentModel>(bToA);
}

lossyudp::ImpairmentStats WanLink::stats(int fromEnd) const {
  std::lock_guard lock(mutex_);
  return models_[fromEnd]->stats();
}

// Reads what end `from` sends, passes it through that direction's model and writes it, when due,
// into the other end's device. Ends when the link is destroyed.
void WanLink::forward(int from) {
  std::vector<uint8_t> packet(65'536);
  const int in = tun_[from];
  const int out = tun_[1 - from];
  auto& clock = base::systemClock();
  while (!stop_) {
    int waitMs = kForwarderTickMs;
    {
      std::lock_guard lock(mutex_);
      for (const auto& due : models_[from]->due(clock.now())) (void)!::write(out, due.data(), due.size());
      if (models_[from]->empty()) waitMs = 5;  // nothing in flight: only stop_ needs a look
    }
    pollfd ready{.fd = in, .events = POLLIN, .revents = 0};
    if (::poll(&ready, 1, waitMs) <= 0) continue;
    std::lock_guard lock(mutex_);
    // Takes what is waiting (bounded), so a burst costs one lock.
    for (int taken = 0; taken < 64; ++taken) {
      const ssize_t got = ::read(in, packet.data(), packet.size());
      if (got <= 0) break;
      models_[from]->admit(lossyudp::Bytes(packet.begin(), packet.begin() + got), clock.now());
      pollfd more{.fd = in, .events = POLLIN, .revents = 0};
      if (::poll(&more, 1, 0) <= 0) break;
    }
    for (const auto& due : models_[from]->due(clock.now())) (void)!::write(out, due.data(), due.size());
  }
}

}  // namespace natlab
