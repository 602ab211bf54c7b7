// The viewer's NAT classification behind each behaviour of a real kernel NAT: one public mapping
// per socket (cone, the three filtering kinds alike) or a new one per destination (symmetric), also
// when a tenth of the datagrams on the router's WAN link is lost.
#include <gtest/gtest.h>

#include "lab_fixture.h"
#include "punch/reflexive.h"

namespace natlab_test {
namespace {

// The viewer's own limit for its classification (relay_dialing.h's natDetectLimit).
constexpr auto kDetectLimit = 5s;

TEST(NatLabKind, DetectionMatchesEveryRouterBehaviour) {
  auto lab = makeLab({.host = false});
  ASSERT_TRUE(lab);
  struct Case {
    NatBehaviour behaviour;
    punch::NatKind expected;
  };
  const Case cases[] = {
      {NatBehaviour::FullCone, punch::NatKind::SameMapping},
      {NatBehaviour::AddressRestricted, punch::NatKind::SameMapping},
      {NatBehaviour::PortRestricted, punch::NatKind::SameMapping},
      {NatBehaviour::SymmetricRandom, punch::NatKind::DifferentMapping},
      {NatBehaviour::SymmetricSequential, punch::NatKind::DifferentMapping},
  };
  for (const double loss : {0.0, 0.10}) {
    lab->impairWan(Side::Viewer, {.loss = loss, .seed = 11}, {.loss = loss, .seed = 12});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(natlab::nameOf(c.behaviour)) + (loss > 0 ? ", 10 % loss" : ", no loss"));
      ASSERT_TRUE(lab->setNat(Side::Viewer, c.behaviour));
      punch::NatKind kind = punch::NatKind::Unknown;
      ASSERT_TRUE(lab->inViewerLan([&] {
        kind = punch::DetectNATStable(lab->reflector(), kDetectLimit, {.quiet = [](std::string_view) {}});
      }));
      EXPECT_EQ(static_cast<int>(kind), static_cast<int>(c.expected));
    }
  }
}

// The public address the reflector reports is the router's, at the port the behaviour gives.
TEST(NatLabKind, ReflexiveAddressIsTheRoutersPublicOne) {
  auto lab = makeLab({.viewerNat = NatBehaviour::SymmetricSequential, .host = false});
  ASSERT_TRUE(lab);
  std::vector<base::net::Address> seen;
  ASSERT_TRUE(lab->inViewerLan([&] {
    for (int i = 0; i < 3; ++i) {
      auto socket = base::net::UdpSocket::bind(base::net::Address::any(base::net::Family::IPv4));
      ASSERT_TRUE(socket);
      auto reflexive = punch::Reflexive(**socket, lab->reflector(), kDetectLimit, {.quiet = [](std::string_view) {}});
      ASSERT_TRUE(reflexive) << reflexive.error().text();
      seen.push_back(*reflexive);
    }
  }));
  ASSERT_EQ(seen.size(), 3u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].ip(), natlab::kViewerRouterWan);
    if (i > 0) {
      EXPECT_EQ(seen[i].port(), seen[i - 1].port() + 1) << "a sequential router hands out the next port";
    }
  }
  // SeqPredict, as the birthday punch uses it, predicts the ports that follow.
  const auto predicted = punch::SeqPredict(seen, 2);
  ASSERT_EQ(predicted.size(), 2u);
  EXPECT_EQ(predicted[0].port(), seen.back().port() + 1);
}

}  // namespace
}  // namespace natlab_test
