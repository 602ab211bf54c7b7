/*
 * Runs SPAKE2 between a viewer and a host that share a password. New draws a secret scalar and
 * makes the blinded public message; Derive takes the peer's message, removes its blinding, and
 * hashes the whole exchange into a Session. Both sides then swap confirmation MACs, and Verify
 * shows whether they hold the same password. Keys, Fingerprint and UpgradeSecret all expand the
 * one secret ke_ under different labels.
 */
#include "e2e/spake2.h"

#include <openssl/crypto.h>

#include "base/format.h"
#include "base/text.h"
#include "e2e/errors.h"
#include "e2e/kdf.h"

namespace e2e {
namespace {

// Drawing 32 bytes and rejecting values at or above the order gives a uniform scalar; a value
// is rejected with a chance of about 2^-32, so a source that keeps failing is broken.
constexpr int kMaxScalarDraws = 64;

// The labels keep outputs of the same key independent of one another. Both sides must use
// identical text, so changing a letter breaks agreement with a peer that still has the old one.
constexpr std::string_view kInfoConfirmA = "QVR-E2E confirm A";
constexpr std::string_view kInfoConfirmB = "QVR-E2E confirm B";
constexpr std::string_view kInfoHostToViewer = "QVR-E2E host->viewer";
constexpr std::string_view kInfoViewerToHost = "QVR-E2E viewer->host";
constexpr std::string_view kInfoFingerprint = "QVR-E2E fingerprint";
constexpr std::string_view kInfoUpgrade = "QVR-E2E upgrade v1";

// A zero scalar would turn its product into the point at infinity: with w = 0 the public message
// would carry no blinding.
curve::BigNum oneIfZero(curve::BigNum value) {
  if (BN_is_zero(value.get())) BN_one(value.get());
  return value;
}

curve::BigNum passwordScalarNumber(std::string_view password, ByteView salt) {
  std::array<uint8_t, 32> derived{};
  pbkdf2Sha256(asBytes(password), salt, kPasswordIterations, derived);
  curve::BigNum w = oneIfZero(curve::scalarModOrder(derived));
  OPENSSL_cleanse(derived.data(), derived.size());
  return w;
}

// An error from the source is passed on, and a wrong byte count is refused rather than padded or
// cut.
base::Result<curve::BigNum> randomScalar(const base::RandomSource& random) {
  for (int draw = 0; draw < kMaxScalarDraws; ++draw) {
    auto bytes = random(curve::kScalarSize);
    if (!bytes) return base::fail(bytes.error());
    if (bytes->size() != curve::kScalarSize)
      return base::fail(base::format("e2e: random source gave %d bytes instead of %d", bytes->size(), curve::kScalarSize));
    curve::BigNum x(BN_secure_new());
    if (!x || BN_bin2bn(reinterpret_cast<const uint8_t*>(bytes->data()), static_cast<int>(bytes->size()), x.get()) == nullptr)
      return base::fail("e2e: cannot allocate a scalar");
    // Wiped before the range test, so that a rejected draw is cleared as well.
    OPENSSL_cleanse(bytes->data(), bytes->size());
    BN_set_flags(x.get(), BN_FLG_CONSTTIME);
    if (BN_cmp(x.get(), curve::order()) >= 0) continue;
    return oneIfZero(std::move(x));
  }
  return base::fail("e2e: random source gave no scalar below the group order");
}

// Appends len(bytes) as 8 little-endian bytes, then the bytes (RFC 9382's transcript encoding).
void appendWithLength(Bytes& out, ByteView bytes) {
  uint64_t length = bytes.size();
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Size sets how many bytes HKDF writes: 32 for keys, 4 for the fingerprint.
template <size_t Size>
std::array<uint8_t, Size> derive(ByteView key, std::string_view info) {
  std::array<uint8_t, Size> out{};
  hkdfSha256(key, info, out);
  return out;
}

}  // namespace

// Gives the same number that New keeps in w_, in its 32-byte form.
std::array<uint8_t, 32> passwordScalar(std::string_view password, ByteView salt) {
  return curve::scalarBytes(passwordScalarNumber(password, salt).get());
}

base::Result<Party> New(Role role, std::string_view password, ByteView salt, const base::RandomSource& random) {
  Party party;
  party.role_ = role;
  party.w_ = passwordScalarNumber(password, salt);
  ZVN_TRY(party.x_, randomScalar(random));
  // Each role blinds with its own point, and Derive must remove the other one: the viewer adds w·M
  // and the host takes w·M away.
  const EC_POINT* blinding = role == Role::Viewer ? curve::pointM() : curve::pointN();
  curve::Point own = curve::add(curve::mulBase(party.x_.get()).get(), curve::mul(blinding, party.w_.get()).get());
  // x·G + w·M is the point at infinity only for x = −w·m (mod n), a chance of 2^-256.
  ZVN_TRY(party.message_, curve::encode(own.get()));
  return party;
}

// The peer sent y·G + w·N (or w·M), so subtracting the blinding leaves y·G, and multiplying by x
// gives xy·G. With x = 3 and y = 5 both sides reach 15·G. A different password still gives a valid
// point here, just another one, so the mismatch shows only in Session::Verify.
base::Result<Session> Party::Derive(ByteView peerMessage) const {
  ZVN_TRY(curve::Point peer, curve::decodePeerPoint(peerMessage));
  const EC_POINT* peerBlinding = role_ == Role::Viewer ? curve::pointN() : curve::pointM();
  curve::Point unblinded = curve::subtract(peer.get(), curve::mul(peerBlinding, w_.get()).get());
  // A peer that sent exactly w·N leaves the point at infinity, which has no encoding.
  ZVN_TRY(curve::EncodedPoint shared, curve::encode(curve::mul(unblinded.get(), x_.get()).get()));

  // Ordered by role, not by who is computing, so that both sides hash the same bytes.
  const ByteView viewerMessage = role_ == Role::Viewer ? ByteView(message_) : peerMessage;
  const ByteView hostMessage = role_ == Role::Viewer ? peerMessage : ByteView(message_);
  std::array<uint8_t, 32> w = curve::scalarBytes(w_.get());
  Bytes transcript;
  // Room for everything at once: six length prefixes, the identities, three points and w. If the
  // vector had to grow, the old block would be freed with secrets in it, out of reach of the wipe
  // at the end.
  transcript.reserve(6 * 8 + kIdentityA.size() + kIdentityB.size() + 3 * curve::kEncodedPointSize + w.size());
  appendWithLength(transcript, asBytes(kIdentityA));
  appendWithLength(transcript, asBytes(kIdentityB));
  appendWithLength(transcript, viewerMessage);
  appendWithLength(transcript, hostMessage);
  appendWithLength(transcript, shared);
  appendWithLength(transcript, w);

  std::array<uint8_t, 32> hash = sha256(transcript);
  // The second half of the hash makes the confirmation keys and the first half becomes ke_, so the
  // MACs that are sent do not use the session secret.
  const ByteView ka(hash.data() + 16, 16);
  auto confirmKeyA = derive<32>(ka, kInfoConfirmA);
  auto confirmKeyB = derive<32>(ka, kInfoConfirmB);
  const Mac confirmA = hmacSha256(confirmKeyA, transcript);
  const Mac confirmB = hmacSha256(confirmKeyB, transcript);

  Session session;
  session.role_ = role_;
  std::copy(hash.begin(), hash.begin() + 16, session.ke_.begin());
  // The viewer sends confirmA and expects confirmB, the host the reverse. As the two differ, a
  // side cannot be satisfied by its own MAC sent back to it.
  session.confirmOut_ = role_ == Role::Viewer ? confirmA : confirmB;
  session.confirmIn_ = role_ == Role::Viewer ? confirmB : confirmA;

  // Wiping comes last because ka is a view into hash, not a copy.
  OPENSSL_cleanse(transcript.data(), transcript.size());
  OPENSSL_cleanse(w.data(), w.size());
  OPENSSL_cleanse(hash.data(), hash.size());
  OPENSSL_cleanse(shared.data(), shared.size());
  OPENSSL_cleanse(confirmKeyA.data(), confirmKeyA.size());
  OPENSSL_cleanse(confirmKeyB.data(), confirmKeyB.size());
  return session;
}

Session::~Session() { OPENSSL_cleanse(ke_.data(), ke_.size()); }

// A MAC of the wrong length fails in the same way as a wrong one. Keys() does not ask whether this
// succeeded, so the caller must check it first.
base::Status Session::Verify(ByteView received) const {
  if (!constantTimeEqual(received, confirmIn_)) return base::fail(kConfirmationFailed);
  return base::ok();
}

DirectionKeys Session::Keys() const {
  const Key hostToViewer = derive<32>(ke_, kInfoHostToViewer);
  const Key viewerToHost = derive<32>(ke_, kInfoViewerToHost);
  // The key for this side's own outgoing direction comes first, so one side's first key is the
  // other's second.
  if (role_ == Role::Viewer) return {viewerToHost, hostToViewer};
  return {hostToViewer, viewerToHost};
}

// Four bytes give eight hex digits, split in the middle: 12 34 56 78 becomes 1234-5678. Both sides
// show the same text when ke_ agrees.
std::string Session::Fingerprint() const {
  const auto bytes = derive<4>(ke_, kInfoFingerprint);
  const std::string hex = base::hexEncode(asText(bytes));
  return hex.substr(0, 4) + "-" + hex.substr(4);
}

Key Session::UpgradeSecret() const { return derive<32>(ke_, kInfoUpgrade); }

}  // namespace e2e
