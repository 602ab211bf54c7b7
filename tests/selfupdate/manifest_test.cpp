/*
 * Tests the parts of the update check that need no network or files: version order, manifest
 * decoding, the signed text and the Ed25519 check. Strings go straight in, and the manifests to be
 * verified are signed by a key made in the test.
 */
#include "selfupdate/manifest.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "updatefeed/fixtures.h"

namespace {

using selfupdate::VersionLess;

// Fields compare as numbers, so 9 comes before 10. A missing field counts as 0, and so does one
// that is not a whole number: 3.1a.0 is not less than 3.0.0, yet it is less than 3.1.0. Spaces
// around a field are ignored.
TEST(VersionOrder, FieldByFieldAsIntegers) {
  const struct {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"3.0.35", "3.0.35", false},   {"3.0.35", "3.0.35.0", false}, {"3.0.35.0", "3.0.35", false},
      {"3.0.35", "3.0.35.1", true},  {"3.0.35.1", "3.0.35", false}, {"3.0.35", "3.0.36", true},
      {"3.0.9", "3.0.10", true},     {"3.1", "3.0.99", false},      {"3.1a.0", "3.0.0", false},
      {"3.0.35", "3.1a.35", false},  {"3.1a.0", "3.1.0", true},     {" 3 . 0 . 36 ", "3.0.36", false},
      {"", "0.0.1", true},           {"x", "0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(VersionLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(Manifest, SignedMessageAndDecoding) {
  auto manifest = selfupdate::decodeManifest(
      R"({"version":"3.0.36","url":"https://u.example/b.zip","sha256":"AB12","sig":"c2ln","extra":1})");
  ASSERT_TRUE(manifest) << manifest.error().text();
  EXPECT_EQ(manifest->Version, "3.0.36");
  EXPECT_EQ(manifest->Sig, "c2ln");
  // The signed text is version, URL and hash joined by newlines, with none at the end. The hash
  // keeps its letter case, and the unknown "extra" field is ignored.
  EXPECT_EQ(selfupdate::SignedMessage(*manifest), "3.0.36\nhttps://u.example/b.zip\nAB12");

  // Well-formed JSON is refused as well when the top level is not an object or a field has the
  // wrong type.
  for (const char* bad : {"not json", "[1,2]", R"({"version":3})", R"({"version":"1","sig":false})", R"({"url":"x")"}) {
    auto decoded = selfupdate::decodeManifest(bad);
    ASSERT_FALSE(decoded) << bad;
    EXPECT_EQ(decoded.error().text().rfind("parse manifest: ", 0), 0u) << decoded.error().text();
  }
}

TEST(Manifest, Rfc8032FirstVectorVerifiesThroughOurWrapper) {
  auto key = selfupdate::decodeVerificationKey("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  ASSERT_TRUE(key);
  auto signature = base::hexDecode(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe246551"
      "41438e7a100b");
  ASSERT_TRUE(signature);
  EXPECT_TRUE(selfupdate::verifyEd25519(*key, "", *signature));
  std::string flipped = *signature;
  // A single changed bit must be enough to fail. The checks after it vary the message and cut the
  // signature from 64 bytes to 63.
  flipped[10] ^= 1;
  EXPECT_FALSE(selfupdate::verifyEd25519(*key, "", flipped));
  EXPECT_FALSE(selfupdate::verifyEd25519(*key, "x", *signature));
  EXPECT_FALSE(selfupdate::verifyEd25519(*key, "", signature->substr(0, 63)));
}

TEST(Manifest, VerificationKeyIsExactly64HexDigits) {
  const std::string good(64, 'a');
  EXPECT_TRUE(selfupdate::decodeVerificationKey(good));
  // Lengths of 62 and 66 are even and would decode as hex, so the length itself must be checked.
  for (const std::string& bad : {std::string(), std::string(62, 'a'), std::string(66, 'a'), std::string(63, 'a') + "g",
                                std::string(63, 'a') + " "})
    EXPECT_FALSE(selfupdate::decodeVerificationKey(bad)) << bad;
}

TEST(Manifest, SignatureCoversEveryFieldAndNeedsValidBase64) {
  updatefeed::SigningKey key;
  auto manifest = selfupdate::decodeManifest(key.manifestJSON("3.0.36", "https://u.example/b.zip", "ab"));
  ASSERT_TRUE(manifest);
  EXPECT_TRUE(selfupdate::verifyManifest(*manifest, key.publicKey()));
  // The unary plus turns each lambda into a function pointer, giving the list one element type.
  // Changing "ab" to "AB" must fail too: the bundle hash compares ignoring case, but the signature
  // covers the exact text.
  for (auto change : {+[](selfupdate::Manifest& m) { m.Version = "3.0.37"; },
                      +[](selfupdate::Manifest& m) { m.URL += "x"; },
                      +[](selfupdate::Manifest& m) { m.SHA256 = "AB"; },
                      +[](selfupdate::Manifest& m) { m.Sig = "!!" + m.Sig.substr(2); },
                      +[](selfupdate::Manifest& m) { m.Sig.pop_back(); }}) {
    selfupdate::Manifest altered = *manifest;
    change(altered);
    EXPECT_FALSE(selfupdate::verifyManifest(altered, key.publicKey()));
  }
  updatefeed::SigningKey other;
  EXPECT_FALSE(selfupdate::verifyManifest(*manifest, other.publicKey()));
}

}  // namespace
