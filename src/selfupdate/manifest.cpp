/*
 * Turns manifest JSON into a record, checks the record's Ed25519 signature through OpenSSL, and
 * orders dotted version texts. verifyManifest joins the pieces: it decodes Sig, rebuilds the
 * signed text with SignedMessage and passes both to verifyEd25519. Decoding checks only the shape
 * of the JSON, so a decoded manifest means nothing until verifyManifest has returned true for it.
 */
#include "selfupdate/manifest.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>

#include "base/format.h"
#include "base/json.h"
#include "base/text.h"

namespace selfupdate {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Lets VersionLess read past the end of the shorter version, where each missing field counts as 0.
long long versionField(const std::vector<std::string>& fields, size_t index) {
  if (index >= fields.size()) return 0;
  return base::parseInt(base::trimSpace(fields[index])).value_or(0);
}

}  // namespace

std::optional<VerificationKey> decodeVerificationKey(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  auto bytes = base::hexDecode(hex);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  VerificationKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

base::Result<Manifest> decodeManifest(std::string_view text) {
  auto json = base::parseJson(text, kMaxManifestBytes);
  if (!json) return base::fail(base::errorf("parse manifest: %w", json.error()));
  if (!json->is_object()) return base::fail(std::string("parse manifest: not a JSON object"));
  Manifest manifest;
  // Pairs each JSON name with the field it fills, so the loop treats all four alike and its error
  // can name the member.
  const struct {
    const char* key;
    std::string* field;
  } members[] = {{"version", &manifest.Version}, {"url", &manifest.URL}, {"sha256", &manifest.SHA256}, {"sig", &manifest.Sig}};
  for (const auto& member : members) {
    if (!base::readMember(*json, member.key, *member.field))
      return base::fail(base::format("parse manifest: %q is not a string", member.key));
  }
  return manifest;
}

// The signer must build exactly these bytes. The fields go in as received, so changing the letter
// case of SHA256 breaks the signature even though the later digest comparison ignores case.
std::string SignedMessage(const Manifest& manifest) {
  return manifest.Version + "\n" + manifest.URL + "\n" + manifest.SHA256;
}

bool verifyEd25519(const VerificationKey& key, std::string_view message, std::string_view signature) {
  if (signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
  if (!pkey || !context) return false;
  // Ed25519 hashes internally, so no digest type may be given and the message goes in whole with a
  // single EVP_DigestVerify call.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Besides 1 for a match this returns 0 for a mismatch and may return a negative value on error,
  // so only 1 counts.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

bool verifyManifest(const Manifest& manifest, const VerificationKey& key) {
  auto signature = base::base64Decode(manifest.Sig);
  return signature && verifyEd25519(key, SignedMessage(manifest), *signature);
}

// The first differing field decides, compared as numbers: "3.0.9" is less than "3.0.10" because 9
// < 10. "3.0" and "3.0.0" compare equal, so neither is less than the other.
bool VersionLess(std::string_view a, std::string_view b) {
  const auto left = base::split(a, ".");
  const auto right = base::split(b, ".");
  const size_t count = std::max(left.size(), right.size());
  for (size_t i = 0; i < count; ++i) {
    const long long x = versionField(left, i);
    const long long y = versionField(right, i);
    if (x != y) return x < y;
  }
  return false;
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return base::hexEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace selfupdate
