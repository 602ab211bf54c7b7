/*
 * Builds a two-sided IP test path inside one process and carries packets across it. Setup runs on
 * the calling thread: for each side it makes a network namespace, creates the TUN device there,
 * gives it its addresses and keeps descriptors for both. Two threads then each read one device,
 * hand packets to that direction's impairment model and write whatever has come due into the other
 * device. The models are shared under one mutex, while the descriptors stay fixed from setup until
 * the threads are joined.
 */
#include "tun_path.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/format.h"

namespace benchrudp {

namespace {

// Reads errno, so it must run before any other call that could change it.
base::Error sysError(const char* what) { return base::Error(base::format("%s: %s", what, std::strerror(errno))); }

bool writeFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // The flush forces the buffered text out, so a refusal by the kernel shows in the returned
  // state.
  return static_cast<bool>(out.flush());
}

// A new network namespace for the calling thread; enters a user namespace first when plain
// CLONE_NEWNET is not allowed (the process must then still have one thread).
base::Status newNetNamespace() {
  if (unshare(CLONE_NEWNET) == 0) return base::ok();
  if (errno != EPERM) return base::fail(sysError("unshare(CLONE_NEWNET)"));
  // The ids are read before unshare, because inside the new user namespace they stay unmapped
  // until the maps are written.
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return base::fail(sysError("unshare(CLONE_NEWUSER|CLONE_NEWNET)"));
  // An unprivileged process may write gid_map only after setgroups is set to "deny", so this order
  // matters. For uid 1000 the map is "0 1000 1": root inside stands for that one user outside.
  if (!writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/uid_map", base::format("0 %d 1", uid)) ||
      !writeFile("/proc/self/gid_map", base::format("0 %d 1", gid))) {
    return base::fail("user namespace: could not write its id maps");
  }
  return base::ok();
}

base::Result<int> openTun() {
  const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return base::fail(sysError("open /dev/net/tun"));
  ifreq request{};
  // IFF_NO_PI leaves out the packet information header, so each read or write is exactly one IP
  // packet.
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(request.ifr_name, "zvn0", IFNAMSIZ - 1);
  if (ioctl(fd, TUNSETIFF, &request) != 0) {
    // The error text is taken before close, which may overwrite errno.
    auto error = sysError("TUNSETIFF");
    close(fd);
    return base::fail(error);
  }
  return fd;
}

base::Status setAddress(unsigned long request, const char* name, const char* ip, int control) {
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
  // The address and destination address share one union in ifreq, so this field serves both
  // SIOCSIFADDR and SIOCSIFDSTADDR.
  auto* address = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr);
  address->sin_family = AF_INET;
  inet_pton(AF_INET, ip, &address->sin_addr);
  if (ioctl(control, request, &ifr) != 0) return base::fail(sysError("interface address"));
  return base::ok();
}

base::Status bringUp(const char* name, int control) {
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
  // The current flags are read first so that setting two bits keeps the others.
  if (ioctl(control, SIOCGIFFLAGS, &ifr) != 0) return base::fail(sysError("SIOCGIFFLAGS"));
  ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
  if (ioctl(control, SIOCSIFFLAGS, &ifr) != 0) return base::fail(sysError("SIOCSIFFLAGS"));
  return base::ok();
}

// zvn0 with a point-to-point address, and lo, up in the calling thread's namespace.
base::Status configure(const char* local, const char* peer) {
  // The socket only carries the ioctls; it acts on the namespace it was created in, so the thread
  // must already be there.
  const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (control < 0) return base::fail(sysError("socket"));
  base::Status status = setAddress(SIOCSIFADDR, "zvn0", local, control);
  if (status) status = setAddress(SIOCSIFDSTADDR, "zvn0", peer, control);
  if (status) status = bringUp("zvn0", control);
  if (status) status = bringUp("lo", control);
  close(control);
  return status;
}

}  // namespace

base::Result<std::unique_ptr<TunPath>> TunPath::make() {
  std::unique_ptr<TunPath> path(new TunPath());
  const char* ips[2][2] = {{kSide1Ip, kSide2Ip}, {kSide2Ip, kSide1Ip}};
  for (int side = 0; side < 2; ++side) {
    ZVN_TRY_VOID(newNetNamespace());
    ZVN_TRY(path->tun_[side], openTun());
    ZVN_TRY_VOID(configure(ips[side][0], ips[side][1]));
    // The open descriptor keeps this side's namespace reachable for setns after the thread moves
    // on to the next one.
    path->ns_[side] = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (path->ns_[side] < 0) return base::fail(sysError("open /proc/thread-self/ns/net"));
  }
  // The forwarders use their models without a null check, so default ones must exist before the
  // threads start.
  path->impair({}, {});
  for (int from = 0; from < 2; ++from) {
    path->forwarders_[from] = std::thread([raw = path.get(), from] { raw->forward(from); });
  }
  return path;
}

// Also cleans up after a make() that failed halfway: unopened descriptors are still -1 and
// unstarted threads are not joinable. Joining comes before closing because the forwarders use the
// descriptors.
TunPath::~TunPath() {
  stop_ = true;
  for (auto& forwarder : forwarders_) {
    if (forwarder.joinable()) forwarder.join();
  }
  for (int fd : tun_) {
    if (fd >= 0) close(fd);
  }
  for (int fd : ns_) {
    if (fd >= 0) close(fd);
  }
}

void TunPath::impair(const lossyudp::ImpairmentConfig& oneToTwo, const lossyudp::ImpairmentConfig& twoToOne) {
  std::lock_guard lock(mutex_);
  models_[0] = std::make_unique<lossyudp::ImpairmentModel>(oneToTwo);
  models_[1] = std::make_unique<lossyudp::ImpairmentModel>(twoToOne);
}

base::Status TunPath::inSide(int side, const std::function<void()>& fn) {
  // Sides count from 1 and the array from 0; if this switch fails, fn does not run.
  if (setns(ns_[side - 1], CLONE_NEWNET) != 0) return base::fail(sysError("setns"));
  fn();
  if (setns(ns_[1], CLONE_NEWNET) != 0) return base::fail(sysError("setns"));
  return base::ok();
}

// Reads the packets side `from` sends, passes them through that direction's model and writes
// them, when due, into the other side's device.
void TunPath::forward(int from) {
  std::vector<uint8_t> packet(65'536);
  const int in = tun_[from];
  const int out = tun_[1 - from];
  auto& clock = base::systemClock();
  while (!stop_) {
    // Five milliseconds is the longest wait, so stop_ and swapped models are noticed soon even
    // without traffic.
    int waitMs = 5;
    {
      std::lock_guard lock(mutex_);
      for (const auto& due : models_[from]->due(clock.now())) (void)!write(out, due.data(), due.size());
      if (auto next = models_[from]->nextDue()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - clock.now()).count();
        // A packet due in 2.9 ms gives a wait of 2, one due in 40 ms gives 5, and an overdue one
        // gives 0 rather than a negative value, which poll would take as no timeout.
        waitMs = static_cast<int>(std::clamp<long long>(left, 0, 5));
      }
    }
    // The lock is not held while waiting, so the other direction and impair() can go on.
    pollfd ready{.fd = in, .events = POLLIN, .revents = 0};
    if (poll(&ready, 1, waitMs) <= 0) continue;
    const ssize_t got = read(in, packet.data(), packet.size());
    if (got <= 0) continue;
    std::lock_guard lock(mutex_);
    models_[from]->admit(lossyudp::Bytes(packet.begin(), packet.begin() + got), clock.now());
  }
}

}  // namespace benchrudp
