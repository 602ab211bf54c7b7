// The single-socket punch between the viewer's code and the fake host across two kernel NATs:
// it succeeds exactly where a punch can (neither side symmetric, or one side symmetric and the
// other willing to hear from any port of an address it sent to), and the dial reports failure
// (no link) everywhere else. Where it succeeds, the host serves its end: the key exchange runs
// over the punched path.
#include <gtest/gtest.h>

#include "natlab_dial_fixture.h"

namespace natlab_test {
namespace {

// How long each end punches in the matrix: ample for a round trip of the lab, short enough that the
// five impossible pairs stay within the family's time.
constexpr auto kMatrixPunch = 3s;

bool punchable(NatBehaviour viewer, NatBehaviour host) {
  const auto opensToAnyPort = [](NatBehaviour b) {
    return b == NatBehaviour::FullCone || b == NatBehaviour::AddressRestricted;
  };
  if (!natlab::isSymmetric(viewer) && !natlab::isSymmetric(host)) return true;
  if (natlab::isSymmetric(viewer) && natlab::isSymmetric(host)) return false;
  return opensToAnyPort(natlab::isSymmetric(viewer) ? host : viewer);
}

class NatLabPunchMatrix : public testing::TestWithParam<NatBehaviour> {};

// One viewer behaviour against every host behaviour (a test per viewer behaviour, so the five run
// side by side).
TEST_P(NatLabPunchMatrix, SucceedsExactlyWhereAPunchCan) {
  const NatBehaviour viewer = GetParam();
  auto lab = makeLab({.viewerNat = viewer, .hostFlags = {"--video", "none", "--punch-limit-ms", "3000"}});
  ASSERT_TRUE(lab);
  auto relay = labRelayClient(*lab);
  auto options = labDialOptions(*lab, *relay);
  options.limits.punch = kMatrixPunch;
  for (const NatBehaviour host : natlab::kAllBehaviours) {
    const bool expected = punchable(viewer, host);
    SCOPED_TRACE(std::string("viewer ") + std::string(natlab::nameOf(viewer)) + ", host " +
                 std::string(natlab::nameOf(host)) + (expected ? ": punchable" : ": not punchable"));
    ASSERT_TRUE(lab->setNat(Side::Host, host));
    ASSERT_TRUE(lab->setNat(Side::Viewer, viewer));
    std::shared_ptr<viewerapp::client> link;
    ASSERT_TRUE(lab->inViewerLan([&] {
      link = viewerapp::tryPunch(labTarget(), options);
    }));
    EXPECT_EQ(link != nullptr, expected) << lab->hostOutput();
    if (link) {
      EXPECT_EQ(link->pathKind(), "hole-punch");
      EXPECT_TRUE(keyExchangeWorks(*link)) << "the host serves its end of the path\n" << lab->hostOutput();
      link->close();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ViewerBehind, NatLabPunchMatrix, testing::ValuesIn(natlab::kAllBehaviours),
                         [](const testing::TestParamInfo<NatBehaviour>& info) {
                           std::string name(natlab::nameOf(info.param));
                           for (char& c : name) {
                             if (c == ' ' || c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace natlab_test
