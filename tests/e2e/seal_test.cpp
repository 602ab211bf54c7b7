/*
 * Pins down how messages are sealed and opened: a 12-byte nonce, the ciphertext and a 16-byte tag,
 * with the channel authenticated but not sent. The sealer counts up from zero and puts the counter
 * in the nonce; the opener accepts only counters above the last one it accepted. Most tests make a
 * fresh pair with one shared key, seal in order, then open the messages intact, spoiled or out of
 * order. A refused message must leave the opener where it was, and opening in place must also wipe
 * what it decrypted.
 */
#include "e2e/seal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/errors.h"

namespace {

// A fixed key with varied bytes, so runs repeat exactly. Values wrap at 256: index 19 gives 248
// and index 20 gives 261 - 256 = 5.
const e2e::Key kKey = [] {
  e2e::Key key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 13 + 1);
  return key;
}();
const uint8_t kChannel2[] = {2};
const uint8_t kChannel3[] = {3};

struct Link {
  e2e::Sealer sealer;
  e2e::Opener opener;
};

// Both counters start at zero in each new pair, so tests don't affect one another.
Link makeLink() {
  auto sealer = e2e::NewSealer(kKey);
  auto opener = e2e::NewOpener(kKey);
  EXPECT_TRUE(sealer && opener);
  return Link{std::move(*sealer), std::move(*opener)};
}

// A failed seal is reported here and gives empty bytes, so the caller's own checks on size or
// content fail too.
e2e::Bytes seal(e2e::Sealer& sealer, std::string_view text, e2e::ByteView additional = kChannel2) {
  auto sealed = sealer.Seal(e2e::asBytes(text), additional);
  EXPECT_TRUE(sealed);
  return sealed ? *sealed : e2e::Bytes{};
}

TEST(SealTest, NonceIsFourZeroBytesAndTheBigEndianCounter) {
  Link link = makeLink();
  const e2e::Bytes first = seal(link.sealer, "hello");
  const e2e::Bytes second = seal(link.sealer, "hello");
  // Five bytes of text plus 12 for the nonce and 16 for the tag.
  ASSERT_EQ(first.size(), 5 + 28u);
  EXPECT_EQ(e2e::Bytes(first.begin(), first.begin() + 12), e2e::Bytes(12, 0));
  e2e::Bytes secondNonce(11, 0);
  secondNonce.push_back(1);
  EXPECT_EQ(e2e::Bytes(second.begin(), second.begin() + 12), secondNonce);
  // The same text under the next counter must not give the same ciphertext and tag.
  EXPECT_NE(e2e::Bytes(first.begin() + 12, first.end()), e2e::Bytes(second.begin() + 12, second.end()));
  EXPECT_EQ(link.sealer.counter(), 2u);

  for (const auto& sealed : {first, second}) {
    auto opened = link.opener.Open(sealed, kChannel2);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(e2e::asText(*opened), "hello");
  }
}

TEST(SealTest, EmptyPlaintextAndHeadroom) {
  Link link = makeLink();
  auto empty = link.sealer.Seal({}, kChannel2);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 28u);
  // The last argument asks for one spare byte in front of the message, for instance for a tag the
  // caller fills in.
  auto framed = link.sealer.Seal(e2e::asBytes("abc"), kChannel2, 1);
  ASSERT_TRUE(framed);
  ASSERT_EQ(framed->size(), 1 + 3 + 28u);
  EXPECT_EQ((*framed)[0], 0);
  // The counter's lowest byte is the nonce's last, at index 11, and the spare byte moves it to 12.
  EXPECT_EQ((*framed)[12], 1);  // counter 1 sits after the headroom byte

  auto opened = link.opener.Open(*empty, kChannel2);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
  // The spare byte is not part of the message and has to be cut off before opening.
  opened = link.opener.Open(e2e::ByteView(*framed).subspan(1), kChannel2);
  ASSERT_TRUE(opened);
  EXPECT_EQ(e2e::asText(*opened), "abc");
}

TEST(SealTest, BadKeysAndShortInput) {
  for (size_t length : {0u, 16u, 31u, 33u, 64u}) {
    const e2e::Bytes key(length, 7);
    auto sealer = e2e::NewSealer(key);
    auto opener = e2e::NewOpener(key);
    ASSERT_FALSE(sealer);
    ASSERT_FALSE(opener);
    EXPECT_EQ(sealer.error().text(), "e2e: key must be 32 bytes");
    EXPECT_TRUE(opener.error().is(e2e::kBadKeyLength));
  }
  Link link = makeLink();
  // 27 is one byte short of nonce plus tag. At 28 a message is long enough and holds an empty
  // text.
  for (size_t length : {0u, 1u, 12u, 27u}) {
    auto opened = link.opener.Open(e2e::Bytes(length, 0), kChannel2);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), "e2e: short ciphertext") << length;
  }
}

TEST(SealTest, TamperingWrongChannelAndWrongKeyFailWithoutChangingTheOpener) {
  Link link = makeLink();
  const e2e::Bytes sealed = seal(link.sealer, "payload");
  auto otherKey = kKey;
  otherKey[0] ^= 1;
  auto stranger = e2e::NewOpener(otherKey);
  ASSERT_TRUE(stranger);
  auto wrongKey = stranger->Open(sealed, kChannel2);
  ASSERT_FALSE(wrongKey);
  EXPECT_TRUE(wrongKey.error().is(e2e::kAuthenticationFailed));

  auto wrongChannel = link.opener.Open(sealed, kChannel3);
  ASSERT_FALSE(wrongChannel);
  EXPECT_TRUE(wrongChannel.error().is(e2e::kAuthenticationFailed));
  // Leaving the channel out is refused just like giving the wrong one.
  EXPECT_FALSE(link.opener.Open(sealed, {}));

  // Every single-bit flip anywhere (nonce, ciphertext, tag) fails authentication.
  for (size_t bit = 0; bit < sealed.size() * 8; ++bit) {
    e2e::Bytes flipped = sealed;
    // Bit 13, for example, is byte 1 with mask 0x20. The 35-byte message gives 280 variants. Those
    // with a changed nonce also report failed authentication, so that is checked before the
    // counter is judged.
    flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    auto opened = link.opener.Open(flipped, kChannel2);
    ASSERT_FALSE(opened) << "bit " << bit;
    ASSERT_TRUE(opened.error().is(e2e::kAuthenticationFailed)) << opened.error().text();
  }
  // None of the failures moved the opener: the genuine message still opens.
  auto opened = link.opener.Open(sealed, kChannel2);
  ASSERT_TRUE(opened);
  EXPECT_EQ(e2e::asText(*opened), "payload");
}

TEST(SealTest, ReplayedReorderedAndForeignNoncesEndTheLink) {
  Link link = makeLink();
  std::vector<e2e::Bytes> sealed;
  for (int i = 0; i < 4; ++i) sealed.push_back(seal(link.sealer, "m" + std::to_string(i)));

  ASSERT_TRUE(link.opener.Open(sealed[0], kChannel2));
  ASSERT_TRUE(link.opener.Open(sealed[2], kChannel2));  // a gap is allowed: counters only rise
  struct Case {
    const char* name;
    size_t index;
  };
  // After message 2 has been accepted, 1 is too old even though it was never opened: the opener
  // remembers the highest counter, not a list of gaps.
  for (const Case& c : {Case{"replay of the last", 2}, Case{"replay of the first", 0}, Case{"older one", 1}}) {
    auto opened = link.opener.Open(sealed[c.index], kChannel2);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error().text(), "e2e: replayed or reordered message") << c.name;
  }
  // The three refusals in between didn't move the counter, so the next message still opens.
  ASSERT_TRUE(link.opener.Open(sealed[3], kChannel2));

  // An authentic message whose nonce does not start with four zero bytes is refused too.
  auto gcm = e2e::newGCM(kKey);
  ASSERT_TRUE(gcm);
  // Built with the cipher directly, since the sealer only makes nonces that start with zeros.
  // Bytes 0 to 11 are the nonce, 12 and 13 the ciphertext, 14 to 29 the tag.
  e2e::Bytes foreign(28 + 2);
  foreign[0] = 0x01;
  foreign[11] = 0x09;
  const uint8_t plaintext[] = {'h', 'i'};
  ASSERT_TRUE(gcm->seal(foreign.data(), plaintext, kChannel2, foreign.data() + 12, foreign.data() + 14));
  auto fresh = e2e::NewOpener(kKey);
  ASSERT_TRUE(fresh);
  auto opened = fresh->Open(foreign, kChannel2);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().is(e2e::kUnexpectedNonce));
  // ...and the refusal did not count as accepting counter 9: counter 0 still opens.
  auto first = fresh->Open(sealed[0], kChannel2);
  ASSERT_TRUE(first);
  EXPECT_EQ(e2e::asText(*first), "m0");
}

TEST(SealTest, LargeMessagesRoundTrip) {
  Link link = makeLink();
  std::string big(1 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  const e2e::Bytes sealed = seal(link.sealer, big, kChannel3);
  ASSERT_EQ(sealed.size(), big.size() + 28);
  auto opened = link.opener.Open(sealed, kChannel3);
  ASSERT_TRUE(opened);
  // Compared inside a plain truth check, so a failure doesn't print two texts of a megabyte each.
  EXPECT_TRUE(e2e::asText(*opened) == big);
}

// [SECTION] Sealing into the caller's buffer and opening in place

TEST(SealTest, SealIntoPiecesMatchesSealOfTheJoinedBytes) {
  const std::string joined = "b" + std::string(70'001, 'q');
  // The cuts have to add up to no more than the 70002 joined bytes. For 7, 33 and 4095 the last
  // piece gets the remaining 65867.
  const struct {
    const char* name;
    std::vector<size_t> cuts;  // piece lengths, the last piece taking the rest
  } cases[] = {
      {"one piece", {}},
      {"a tag byte and a chunk", {1}},
      {"empty pieces between", {0, 1, 0, 16, 0}},
      {"pieces off the block size", {7, 33, 4095}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Link viaPieces = makeLink();
    Link viaSeal = makeLink();
    std::vector<e2e::ByteView> pieces;
    size_t at = 0;
    for (size_t cut : c.cuts) {
      pieces.push_back(e2e::asBytes(joined).subspan(at, cut));
      at += cut;
    }
    pieces.push_back(e2e::asBytes(joined).subspan(at));
    // Twice each, so the counter moves alike.
    for (int round = 0; round < 2; ++round) {
      // The filler makes a byte that was never written show up as a difference.
      std::vector<uint8_t> out(e2e::SealedSize(joined.size()), 0xEE);
      ASSERT_TRUE(viaPieces.sealer.SealInto(pieces, kChannel3, out));
      // Equal byte for byte because both sealers have the same key and the same counter; how the
      // text was split must leave no trace.
      EXPECT_EQ(out, seal(viaSeal.sealer, joined, kChannel3)) << "round " << round;
    }
  }
}

TEST(SealTest, SealIntoABufferOfTheWrongSizeSealsNothing) {
  Link link = makeLink();
  const e2e::ByteView piece = e2e::asBytes("abc");
  // A text of 3 bytes needs exactly 31, so these are 0, 30 and 32: a buffer that is too large is
  // refused as well.
  for (size_t size : {size_t{0}, e2e::SealedSize(3) - 1, e2e::SealedSize(3) + 1}) {
    std::vector<uint8_t> out(size, 0xEE);
    EXPECT_FALSE(link.sealer.SealInto({&piece, 1}, kChannel2, out)) << size;
    EXPECT_EQ(out, std::vector<uint8_t>(size, 0xEE)) << size;
  }
  EXPECT_EQ(link.sealer.counter(), 0u);  // no counter value was spent
}

TEST(SealTest, OpenInPlaceGivesAViewOfThePlaintextInsideTheMessage) {
  Link link = makeLink();
  for (const std::string& text : {std::string(), std::string("hello"), std::string(1 << 16, 'z')}) {
    e2e::Bytes sealed = seal(link.sealer, text);
    auto opened = link.opener.OpenInPlace(sealed, kChannel2);
    ASSERT_TRUE(opened) << opened.error().text();
    // The result points into the message and is not a copy, so it is valid only while that buffer
    // is alive and unchanged.
    EXPECT_EQ(opened->data(), sealed.data() + e2e::kNonceSize);
    EXPECT_EQ(e2e::asText(*opened), text);
  }
}

TEST(SealTest, FailedOpenInPlaceLeavesNoPlaintextBehind) {
  const std::string secret(100, 'S');
  struct Case {
    const char* name;
    std::function<void(e2e::Bytes&)> spoil;
    e2e::ByteView additional;
    const base::Error* error;
  };
  // With 100 bytes of text the ciphertext fills 12 to 111 and the tag 112 to 127, so index 20 hits
  // the ciphertext and the last byte the tag.
  const Case cases[] = {
      {"tag flipped", [](e2e::Bytes& m) { m.back() ^= 0x01; }, kChannel2, &e2e::kAuthenticationFailed},
      {"ciphertext flipped", [](e2e::Bytes& m) { m[20] ^= 0x80; }, kChannel2, &e2e::kAuthenticationFailed},
      {"wrong channel", [](e2e::Bytes&) {}, kChannel3, &e2e::kAuthenticationFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Link link = makeLink();
    e2e::Bytes sealed = seal(link.sealer, secret);
    // Opening in place overwrites its input, so the later retry needs a copy from before.
    const e2e::Bytes genuine = sealed;
    c.spoil(sealed);
    auto opened = link.opener.OpenInPlace(sealed, c.additional);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is(*c.error)) << opened.error().text();
    // The bytes that were decrypted are wiped; nonce and tag are left as they came.
    const e2e::ByteView body = e2e::ByteView(sealed).subspan(e2e::kNonceSize, secret.size());
    EXPECT_EQ(std::string(e2e::asText(body)).find('S'), std::string::npos);
    EXPECT_EQ(e2e::Bytes(body.begin(), body.end()), e2e::Bytes(secret.size(), 0));
    // The opener did not move: the genuine message still opens.
    e2e::Bytes again = genuine;
    auto retry = link.opener.OpenInPlace(again, kChannel2);
    ASSERT_TRUE(retry) << retry.error().text();
    EXPECT_EQ(e2e::asText(*retry), secret);
  }

  SCOPED_TRACE("replayed");
  Link link = makeLink();
  e2e::Bytes sealed = seal(link.sealer, secret);
  // Copied before the first opening turns the original into plaintext.
  e2e::Bytes replay = sealed;
  ASSERT_TRUE(link.opener.OpenInPlace(sealed, kChannel2));
  auto opened = link.opener.OpenInPlace(replay, kChannel2);
  ASSERT_FALSE(opened);
  // A replay is genuine and passes authentication, so it is refused for its counter alone. Its
  // text must be wiped all the same, which the last check confirms.
  EXPECT_TRUE(opened.error().is(e2e::kUnexpectedNonce));
  const e2e::ByteView body = e2e::ByteView(replay).subspan(e2e::kNonceSize, secret.size());
  EXPECT_EQ(e2e::Bytes(body.begin(), body.end()), e2e::Bytes(secret.size(), 0));
}

}  // namespace
