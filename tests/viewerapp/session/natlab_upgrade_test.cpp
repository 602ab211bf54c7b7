// The relay-to-direct upgrade end to end across two port-restricted NATs: the viewer's session
// object connects to the fake host by its ID through the relay in the WAN, gets the picture, and
// its upgrade loop moves the session onto a punched path; the picture goes on over it. The loop's
// waits run on a stepped session clock, everything else in real time.
#include <gtest/gtest.h>

#include "natlab_dial_fixture.h"
#include "viewerapp/session/app_fixture.h"
#include "viewerapp/session/relay_dialing.h"
#include "viewerapp/session/step_clock.h"

namespace viewerapp::testing_support {
namespace {

using namespace natlab_test;

class NatLabUpgrade : public SessionTest {
 protected:
  static uint64_t tiles(App& app) {
    const auto counters = app.scr().counters();
    return counters.tilesInPlace + counters.tilesAside;
  }
  StepClock clock_;
};

TEST_F(NatLabUpgrade, RestrictedToRestrictedLeavesTheRelayWithThePictureFlowing) {
  auto lab = makeLab({.viewerNat = NatBehaviour::PortRestricted, .hostNat = NatBehaviour::PortRestricted,
                      .hostFlags = {"--video", "jpeg", "--video-size", "320x200", "--video-fps", "20"}});
  ASSERT_TRUE(lab);
  auto relay = labRelayClient(*lab);
  RelayClientOptions options;
  options.relay.relay = relay.get();
  options.ownGlobalIPv6 = [] { return false; };
  options.p2p = labDialOptions(*lab, *relay);
  AppServices with = services(&clock_);
  with.relay = std::make_shared<RelayClientDialing>(options);
  auto app = makeApp(natlab::kHostId, 0, std::move(with));
  // Connecting from the viewer's LAN: the session's tasks start there and stay there.
  ASSERT_TRUE(lab->inViewerLan([&] { app->connect(); }));
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }, 30s)) << lab->hostOutput();
  ASSERT_TRUE(app->snapshot().viaRelay);
  ASSERT_TRUE(eventually([&] { return tiles(*app) > 0; }, 20s)) << "the host streams its picture";
  for (int pass = 0; pass < 4 && app->snapshot().viaRelay; ++pass) {
    ASSERT_TRUE(clock_.stepToNextWait());
    eventually([&] { return !app->snapshot().viaRelay; }, 30s);
  }
  ASSERT_FALSE(app->snapshot().viaRelay) << "still on the relay\n" << lab->hostOutput();
  EXPECT_TRUE(eventually([&] { return quiet_.count("upgrade: migrated to hole-punch — relay dropped") == 1; }));
  EXPECT_EQ(app->transportLabel(), "P2P · hole-punch");
  EXPECT_EQ(app->state(), kStateConnected);
  const uint64_t before = tiles(*app);
  EXPECT_TRUE(eventually([&] { return tiles(*app) > before + 20; }, 20s)) << "the picture keeps coming over the punched path";
  endSessions();
}

}  // namespace
}  // namespace viewerapp::testing_support
