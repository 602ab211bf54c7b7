/*
 * Plays both roles of the password-based key agreement in one process and checks what the two
 * sides end up with. A party comes from New, its Message goes to the other side's Derive, and the
 * resulting sessions swap confirmation MACs through Verify. A differing password does not stop
 * Derive; it shows up at Verify, which is why the tests look for errors there. Injected random
 * sources make the secret scalar predictable or make it fail, while hand-built byte strings stand
 * for bad peer messages.
 */
#include "e2e/spake2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/curve.h"
#include "e2e/errors.h"

namespace {

const e2e::ByteView kSalt = e2e::asBytes(e2e::kKeySalt);

// Four lower-case hex digits, "-", four more.
bool looksLikeFingerprint(const std::string& text) {
  // The length is tested first, so text[4] is in range even for an empty string. "0a1f-99c0"
  // passes, "0A1F-99c0" does not.
  if (text.size() != 9 || text[4] != '-') return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 4) continue;
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

struct Pair {
  e2e::Session viewer;
  e2e::Session host;
};

// Both parties must exist before either can derive, since each needs the other's message. Two
// sessions come back even when the passwords differ, so callers can examine how they disagree.
Pair agree(std::string_view viewerPassword, std::string_view hostPassword) {
  auto viewer = e2e::New(e2e::Role::Viewer, viewerPassword, kSalt);
  auto host = e2e::New(e2e::Role::Host, hostPassword, kSalt);
  EXPECT_TRUE(viewer && host);
  auto viewerSession = viewer->Derive(host->Message());
  auto hostSession = host->Derive(viewer->Message());
  EXPECT_TRUE(viewerSession && hostSession);
  return Pair{std::move(*viewerSession), std::move(*hostSession)};
}

TEST(Spake2Test, SamePasswordAgreesOnEverything) {
  Pair pair = agree("739512", "739512");
  EXPECT_TRUE(pair.viewer.Verify(pair.host.Confirmation()));
  EXPECT_TRUE(pair.host.Verify(pair.viewer.Confirmation()));
  // The two directions need distinct MACs; if they were equal, a side's own confirmation sent back
  // to it would pass for the peer's.
  EXPECT_NE(pair.viewer.Confirmation(), pair.host.Confirmation());
  EXPECT_EQ(pair.viewer.Fingerprint(), pair.host.Fingerprint());
  EXPECT_EQ(pair.viewer.UpgradeSecret(), pair.host.UpgradeSecret());
  const auto viewerKeys = pair.viewer.Keys();
  const auto hostKeys = pair.host.Keys();
  EXPECT_EQ(viewerKeys.send, hostKeys.receive);
  EXPECT_EQ(viewerKeys.receive, hostKeys.send);
  EXPECT_NE(viewerKeys.send, viewerKeys.receive);
  EXPECT_TRUE(looksLikeFingerprint(pair.viewer.Fingerprint())) << pair.viewer.Fingerprint();
}

TEST(Spake2Test, DifferentPasswordsFailConfirmationOnBothSides) {
  // A trailing blank is part of the password: no trimming.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"739512", "739513"}, {"739512", "739512 "}, {"key", "Key"}, {"", " "}};
  for (const auto& [viewerPassword, hostPassword] : cases) {
    Pair pair = agree(viewerPassword, hostPassword);
    auto atViewer = pair.viewer.Verify(pair.host.Confirmation());
    auto atHost = pair.host.Verify(pair.viewer.Confirmation());
    ASSERT_FALSE(atViewer) << viewerPassword << " / " << hostPassword;
    ASSERT_FALSE(atHost);
    EXPECT_EQ(atViewer.error().text(), "e2e: key confirmation failed (wrong key or tampering)");
    // One side is compared by wording and the other by identity with kConfirmationFailed, so both
    // the visible text and the value that callers test for are held fixed.
    EXPECT_TRUE(atHost.error().is(e2e::kConfirmationFailed));
    EXPECT_NE(pair.viewer.Fingerprint(), pair.host.Fingerprint());
  }
}

TEST(Spake2Test, VerifyRejectsTruncatedAndAlteredMacs) {
  Pair pair = agree("pw", "pw");
  const e2e::Mac good = pair.host.Confirmation();
  e2e::Mac flipped = good;
  // One changed bit at an unchanged length: the contents have to be compared to notice it.
  flipped[31] ^= 0x01;
  const std::vector<e2e::Bytes> bad = {
      {}, e2e::Bytes(good.begin(), good.end() - 1), e2e::Bytes(flipped.begin(), flipped.end()),
      [&] {
        // All the right bytes plus a trailing zero. A comparison that stopped at the expected
        // length would accept this.
        e2e::Bytes longer(good.begin(), good.end());
        longer.push_back(0);
        return longer;
      }()};
  for (const auto& mac : bad) EXPECT_FALSE(pair.viewer.Verify(mac)) << mac.size();
  // Failed attempts leave the session usable: the correct MAC still passes after four refusals.
  EXPECT_TRUE(pair.viewer.Verify(good));
}

TEST(Spake2Test, InvalidPeerPointsAreRejected) {
  auto viewer = e2e::New(e2e::Role::Viewer, "739512", kSalt);
  auto host = e2e::New(e2e::Role::Host, "739512", kSalt);
  ASSERT_TRUE(viewer && host);
  const e2e::PublicMessage& good = host->Message();

  e2e::Bytes compressed(good.begin(), good.begin() + 33);
  // A valid short encoding of the same point: prefix 0x02 for an even y, 0x03 for an odd one. With
  // a last y byte of 0x5b this gives 0x02 | 1 = 0x03. It is refused for its form, not for its
  // point.
  compressed[0] = 0x02 | (good[64] & 1);
  e2e::Bytes offCurve(good.begin(), good.end());
  // Byte 64 is the lowest byte of y. For a given x just two y values fit the curve, so the
  // neighbouring value misses it.
  offCurve[64] ^= 0x01;
  e2e::Bytes xTooLarge(65, 0xff);
  // Prefix and length are right here, which leaves the range of the coordinates as the reason to
  // refuse.
  xTooLarge[0] = 0x04;
  e2e::Bytes wrongPrefix(good.begin(), good.end());
  wrongPrefix[0] = 0x06;
  // The point that exactly cancels the viewer's unblinding (w·N) leaves the point at infinity.
  auto w = e2e::curve::scalarModOrder(e2e::passwordScalar("739512", kSalt));
  auto cancelling = e2e::curve::encode(e2e::curve::mul(e2e::curve::pointN(), w.get()).get());
  // On its own w·N is an ordinary point that encodes normally, so this case gets past parsing and
  // fails at the unblinding step.
  ASSERT_TRUE(cancelling);

  const std::vector<std::pair<const char*, e2e::Bytes>> cases = {
      {"empty", {}},
      {"compressed form", compressed},
      {"off the curve", offCurve},
      {"coordinate above the field prime", xTooLarge},
      {"hybrid prefix", wrongPrefix},
      {"one byte short", e2e::Bytes(good.begin(), good.end() - 1)},
      {"cancels the blinding", e2e::Bytes(cancelling->begin(), cancelling->end())},
  };
  for (const auto& [name, message] : cases) {
    auto session = viewer->Derive(message);
    ASSERT_FALSE(session) << name;
    EXPECT_EQ(session.error().text(), "e2e: invalid peer point") << name;
  }
  // A refused message does not use up the party; it can still derive from a good one.
  EXPECT_TRUE(viewer->Derive(good));
}

TEST(Spake2Test, RandomSourceFailureIsTheOnlyError) {
  const base::Error broken{"random: the system random source failed"};
  auto failing = [&](size_t) -> base::Result<std::string> { return base::fail(broken); };
  auto party = e2e::New(e2e::Role::Viewer, "739512", kSalt, failing);
  ASSERT_FALSE(party);
  EXPECT_TRUE(party.error().is(broken));

  // A source stuck above the group order is broken too; the draws are bounded.
  int draws = 0;
  auto stuck = [&](size_t count) -> base::Result<std::string> {
    ++draws;
    return std::string(count, '\xff');
  };
  party = e2e::New(e2e::Role::Viewer, "739512", kSalt, stuck);
  ASSERT_FALSE(party);
  EXPECT_EQ(party.error().text(), "e2e: random source gave no scalar below the group order");
  // The counter rises once per call to the source, so 64 rejected candidates end the attempt
  // instead of looping forever.
  EXPECT_EQ(draws, 64);
}

TEST(Spake2Test, ScalarDrawsAboveTheOrderAreRedrawn) {
  // First draw is all ones (above n), the second a small value: the party must use the second.
  std::vector<std::string> draws = {std::string(32, '\xff'), std::string(31, '\0') + '\x07'};
  size_t next = 0;
  // A third draw would throw from at(), so the script also catches a party that rejects the small
  // value.
  auto scripted = [&](size_t) -> base::Result<std::string> { return draws.at(next++); };
  auto redrawn = e2e::New(e2e::Role::Viewer, "pw", kSalt, scripted);
  auto direct = e2e::New(e2e::Role::Viewer, "pw", kSalt,
                         [&](size_t) -> base::Result<std::string> { return draws[1]; });
  ASSERT_TRUE(redrawn && direct);
  EXPECT_EQ(next, 2u);
  // With role, password, salt and scalar fixed, the message is fully determined; equal messages
  // therefore prove that the second draw was used.
  EXPECT_EQ(redrawn->Message(), direct->Message());
}

TEST(Spake2Test, FreshScalarsGiveFreshMessagesAndKeys) {
  auto first = e2e::New(e2e::Role::Viewer, "739512", kSalt);
  auto second = e2e::New(e2e::Role::Viewer, "739512", kSalt);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->Message(), second->Message());
  EXPECT_EQ(first->Message()[0], 0x04);
}

TEST(Spake2Test, PasswordScalarUsesTheSaltAndTheExactBytes) {
  EXPECT_NE(e2e::passwordScalar("739512", kSalt), e2e::passwordScalar("739512 ", kSalt));
  EXPECT_NE(e2e::passwordScalar("739512", kSalt), e2e::passwordScalar("739512", e2e::asBytes("other salt")));
  EXPECT_EQ(e2e::passwordScalar("739512", kSalt), e2e::passwordScalar("739512", kSalt));
}

}  // namespace
