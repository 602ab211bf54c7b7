// The many-socket punch from behind a router that hands out ports in sequence, to a host behind a
// port-restricted NAT: the viewer offers its sockets' public ports and the ports that follow, the
// host's sockets reach one of those, the pair is agreed on, and the host serves the session on it
// (the key exchange runs over it).
#include <gtest/gtest.h>

#include "natlab_dial_fixture.h"

namespace natlab_test {
namespace {

// Each run a fresh punch from fresh sockets; every one must succeed.
constexpr int kRuns = 3;

TEST(NatLabBirthday, SequentialPredictionReachesARestrictedHost) {
  auto lab = makeLab({.viewerNat = NatBehaviour::SymmetricSequential, .hostNat = NatBehaviour::PortRestricted,
                      .hostFlags = {"--video", "none"}});
  ASSERT_TRUE(lab);
  auto relay = labRelayClient(*lab);
  const auto options = labDialOptions(*lab, *relay);
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    ASSERT_TRUE(lab->setNat(Side::Viewer, NatBehaviour::SymmetricSequential));  // fresh mappings
    std::shared_ptr<viewerapp::client> link;
    ASSERT_TRUE(lab->inViewerLan([&] {
      link = viewerapp::tryPunchBirthday(labTarget(), options);
    }));
    ASSERT_TRUE(link) << lab->hostOutput();
    EXPECT_EQ(link->pathKind(), "birthday-punch");
    EXPECT_TRUE(keyExchangeWorks(*link)) << "the host serves its end of the path\n" << lab->hostOutput();
    link->close();
  }
}

}  // namespace
}  // namespace natlab_test
