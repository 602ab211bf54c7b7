// The reverse dial across kernel NATs: the viewer behind a full cone asks through the relay, the
// host behind a symmetric NAT punches toward it, and the viewer completes on the exchange it has
// already answered. The host's punch stops sending SYNs once it completes, as the host program's
// does, so at a short round trip the viewer never sees a second SYN; it must not wait for one.
#include <gtest/gtest.h>

#include "natlab_dial_fixture.h"

namespace natlab_test {
namespace {

TEST(NatLabReverseDial, CompletesAtShortAndLongRoundTrips) {
  auto lab = makeLab({.viewerNat = NatBehaviour::FullCone, .hostNat = NatBehaviour::SymmetricRandom,
                      .hostFlags = {"--video", "none"}});
  ASSERT_TRUE(lab);
  auto relay = labRelayClient(*lab);
  const auto options = labDialOptions(*lab, *relay);
  struct Case {
    const char* name;
    std::chrono::microseconds oneWayPerLink;  // two WAN links each way: the round trip is 4 times it
  };
  for (const Case& c : {Case{"1 ms round trip", 250us}, Case{"200 ms round trip", 50ms}}) {
    SCOPED_TRACE(c.name);
    for (const Side side : {Side::Viewer, Side::Host})
      lab->impairWan(side, {.delay = c.oneWayPerLink, .seed = 21}, {.delay = c.oneWayPerLink, .seed = 22});
    std::shared_ptr<viewerapp::client> link;
    ASSERT_TRUE(lab->inViewerLan([&] {
      link = viewerapp::tryReverseDial(labTarget(), options);
    }));
    ASSERT_TRUE(link) << lab->hostOutput();
    EXPECT_TRUE(keyExchangeWorks(*link)) << "the host serves its end of the path";
    EXPECT_EQ(link->pathKind(), "reverse");
    EXPECT_TRUE(link->reverse());
    link->close();
  }
}

}  // namespace
}  // namespace natlab_test
