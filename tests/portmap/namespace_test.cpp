// The UPnP path once more with the production address policy: in a network namespace of its own
// (unshare -rn, no privilege needed) the fake router serves on 10.77.0.1, a private address as a
// real router's is, and loopback answers are refused as they are in the program.
//
// The test re-runs this program inside the namespace with ZVN_PORTMAP_IN_NAMESPACE set to the
// parent's network namespace, where the child case does the work; a child that finds itself
// still in that namespace touches nothing (run as root, it would otherwise change the
// machine's own loopback interface). The namespace has no way out but its own loopback interface, so the
// child lifts the search sandbox: that is what lets the search reach 10.77.0.1 at all.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/files.h"
#include "base/process.h"
#include "portmap_fixture.h"

namespace {

using namespace portmap_test;

constexpr const char* kRouterIp = "10.77.0.1";
constexpr auto kChildLimit = 120s;

// The identity of this process's network namespace ("" when unknown).
std::string networkNamespace() {
  struct stat info {};
  if (::stat("/proc/self/ns/net", &info) != 0) return "";
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// The parent's namespace when this is the child run, else "".
std::string parentNamespace() {
  const char* value = std::getenv("ZVN_PORTMAP_IN_NAMESPACE");
  return value != nullptr ? value : "";
}

// Brings the namespace's loopback interface up and gives it the router's address as an alias.
std::string configureLoopback() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("socket: ") + std::strerror(errno);
  ifreq flags{};
  std::strncpy(flags.ifr_name, "lo", IFNAMSIZ - 1);
  std::string failure;
  if (::ioctl(fd, SIOCGIFFLAGS, &flags) != 0) failure = "SIOCGIFFLAGS";
  flags.ifr_flags = static_cast<short>(flags.ifr_flags | IFF_UP);
  if (failure.empty() && ::ioctl(fd, SIOCSIFFLAGS, &flags) != 0) failure = "SIOCSIFFLAGS";
  ifreq alias{};
  std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
  auto* address = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
  address->sin_family = AF_INET;
  ::inet_pton(AF_INET, kRouterIp, &address->sin_addr);
  if (failure.empty() && ::ioctl(fd, SIOCSIFADDR, &alias) != 0) failure = "SIOCSIFADDR";
  ifreq mask{};
  std::strncpy(mask.ifr_name, "lo:1", IFNAMSIZ - 1);
  auto* netmask = reinterpret_cast<sockaddr_in*>(&mask.ifr_netmask);
  netmask->sin_family = AF_INET;
  ::inet_pton(AF_INET, "255.0.0.0", &netmask->sin_addr);
  if (failure.empty() && ::ioctl(fd, SIOCSIFNETMASK, &mask) != 0) failure = "SIOCSIFNETMASK";
  const int saved = errno;
  ::close(fd);
  return failure.empty() ? "" : failure + ": " + std::strerror(saved);
}

TEST(PortmapNamespaceTest, ProductionPolicyMapsThroughARouterOnAPrivateAddress) {
  if (!parentNamespace().empty()) {
    // The child: inside the namespace, which must be a new one.
    const std::string own = networkNamespace();
    ASSERT_FALSE(own.empty()) << "cannot read /proc/self/ns/net";
    ASSERT_NE(own, parentNamespace()) << "not in a network namespace of its own: nothing is changed";
    ASSERT_EQ(configureLoopback(), "");
    const auto router = ip(kRouterIp);
    auto igd = fakegateway::FakeIgd::start({}, router);
    ASSERT_TRUE(igd.has_value()) << igd.error().text();
    auto responder = fakegateway::FakeSsdpResponder::start(
        {fakegateway::ssdpAnswer("http://127.0.0.1:9150/api/status"), fakegateway::ssdpAnswer((*igd)->descriptionURL())},
        base::Duration::zero(), router);
    ASSERT_TRUE(responder.has_value()) << responder.error().text();

    auto options = loopbackOptions((*responder)->address());
    options.targets.policy = portmap::AddressPolicy::Production;
    auto mapper = portmap::Mapper::make(options);
    auto mapped = mapper->map(portmap::kUDP, 40000, 120);
    ASSERT_TRUE(mapped.has_value()) << mapped.error().text();
    EXPECT_EQ(mapped->ExternalPort, 40000);
    EXPECT_EQ(mapped->ExternalIP.ip(), "203.0.113.7");
    // Only the router's own private address was taken; the loopback answer was not.
    EXPECT_EQ(mapper->cachedLocations(), std::vector<std::string>{(*igd)->descriptionURL()});
    const auto requests = (*igd)->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests[0].body.find("<NewInternalClient>10.77.0.1</NewInternalClient>"), std::string::npos)
        << requests[0].body;
    return;
  }

  // The parent: can this machine give us a namespace at all?
  auto probe = base::runCapture({"unshare", "-rn", "true"}, kChildLimit);
  if (!probe || !probe->status.success()) {
    GTEST_SKIP() << "no network namespace here (unshare -rn true: "
                 << (probe ? probe->status.toString() + ": " + probe->output : probe.error().text()) << ")";
  }
  base::ProcessOptions options;
  options.argv = {"unshare", "-rn", base::executablePath(),
                  "--gtest_filter=PortmapNamespaceTest.ProductionPolicyMapsThroughARouterOnAPrivateAddress"};
  const std::string own = networkNamespace();
  ASSERT_FALSE(own.empty()) << "cannot read /proc/self/ns/net";
  options.extraEnvironment = {"ZVN_PORTMAP_IN_NAMESPACE=" + own, "QVR_NET_SANDBOX=0"};
  auto child = base::Process::spawn(options);
  ASSERT_TRUE(child.has_value()) << child.error().text();
  auto status = (*child)->wait(kChildLimit);
  ASSERT_TRUE(status.has_value()) << status.error().text();
  const std::string output = (*child)->output();
  EXPECT_TRUE(status->success()) << status->toString() << "\n" << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

}  // namespace
