/*
 * Joins two namespaces by opening a TUN device in each, giving the two devices each other's
 * address as peer, and handing both descriptors to a forwarder that carries the packets across.
 * Both ends must be up before the forwarder starts; from then on impair() and stats() only pass
 * through to it.
 */
#include "natlab/wan_link.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"

namespace natlab {

namespace {

base::Result<int> openTun(const std::string& name) {
  const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return base::fail(base::format("natlab: open /dev/net/tun: %s", std::strerror(errno)));
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  // The request is zeroed, so copying at most 15 characters leaves the name terminated.
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  if (::ioctl(fd, TUNSETIFF, &request) != 0) {
    // close() may overwrite errno.
    const int saved = errno;
    ::close(fd);
    return base::fail(base::format("natlab: TUNSETIFF %s: %s", name, std::strerror(saved)));
  }
  return fd;
}

base::Status openEnd(const Namespace& ns, const LinkEnd& end, const LinkEnd& other, int& fd) {
  base::Result<int> opened = base::fail("natlab: not opened");
  // A TUN device is created in the namespace of the thread that opens /dev/net/tun, hence
  // inside().
  ZVN_TRY_VOID(ns.inside([&] { opened = openTun(end.device); }));
  // fd is set before the ip commands, so make() can close it if one of them fails.
  ZVN_TRY(fd, std::move(opened));
  ZVN_TRY_VOID(ns.run({"ip", "addr", "add", end.address, "peer", other.address, "dev", end.device}));
  ZVN_TRY_VOID(ns.run({"ip", "link", "set", end.device, "up"}));
  return base::ok();
}

}  // namespace

base::Result<std::unique_ptr<WanLink>> WanLink::make(const Namespace& a, LinkEnd aEnd, const Namespace& b, LinkEnd bEnd) {
  int tun[2] = {-1, -1};
  base::Status opened = openEnd(a, aEnd, bEnd, tun[0]);
  if (opened) opened = openEnd(b, bEnd, aEnd, tun[1]);
  if (!opened) {
    for (int fd : tun) {
      if (fd >= 0) ::close(fd);
    }
    return base::fail(opened.error());
  }
  std::unique_ptr<WanLink> link(new WanLink());
  ZVN_TRY(link->forwarder_, lossyudp::TunForwarder::start(tun[0], tun[1]));
  return link;
}

void WanLink::impair(const lossyudp::ImpairmentConfig& aToB, const lossyudp::ImpairmentConfig& bToA) {
  forwarder_->impair(aToB, bToA);
}

lossyudp::ImpairmentStats WanLink::stats(int fromEnd) const {
  return forwarder_->stats(fromEnd == 0 ? lossyudp::Side::A : lossyudp::Side::B);
}

}  // namespace natlab
