/*
 * Does the elliptic-curve work under the key agreement. Points come in through the decoders, which
 * check them against the curve, go through mul, add and subtract, and leave through encode;
 * scalars come in through scalarModOrder and leave through scalarBytes. The curve and its order
 * are built on first use, the blinding points in a second step that needs the first. Bad bytes
 * from a peer come back as an error, while a failing OpenSSL call in the arithmetic ends the
 * process.
 */
#include "e2e/curve.h"

#include <openssl/obj_mac.h>

#include <cstdio>
#include <cstdlib>

#include "base/text.h"
#include "e2e/errors.h"

namespace e2e::curve {
namespace {

[[noreturn]] void opensslFault(const char* what) {
  std::fprintf(stderr, "e2e: %s failed in OpenSSL\n", what);
  std::abort();
}

struct CtxFree {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;

// Secure temporaries, because the intermediate values of a multiplication can reveal the scalar.
Ctx newCtx() {
  Ctx ctx(BN_CTX_secure_new());
  if (!ctx) opensslFault("BN_CTX_secure_new");
  return ctx;
}

Point newPoint() {
  Point point(EC_POINT_new(group()));
  if (!point) opensslFault("EC_POINT_new");
  return point;
}

// m and n stay null in the copy that constants() keeps; blindingPoints() fills them in its own
// copy, which shares the same group and order pointers.
struct Constants {
  EC_GROUP* group = nullptr;
  BIGNUM* order = nullptr;
  EC_POINT* m = nullptr;
  EC_POINT* n = nullptr;
};

// Made once, never freed: the process keeps the curve until it ends.
const Constants& constants() {
  static const Constants made = [] {
    Constants c;
    c.group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    if (c.group == nullptr) opensslFault("P-256 group");
    c.order = BN_dup(EC_GROUP_get0_order(c.group));
    if (c.order == nullptr) opensslFault("BN_dup");
    return c;
  }();
  return made;
}

// Kept apart from constants() because decoding M and N calls group(), which calls constants().
// Decoding them inside that initialiser would enter the same static again before it is finished.
const Constants& blindingPoints() {
  static const Constants made = [] {
    Constants c = constants();
    c.m = requireConstantPoint(kPointMHex).release();
    c.n = requireConstantPoint(kPointNHex).release();
    return c;
  }();
  return made;
}

}  // namespace

const EC_GROUP* group() { return constants().group; }
const BIGNUM* order() { return constants().order; }
const EC_POINT* pointM() { return blindingPoints().m; }
const EC_POINT* pointN() { return blindingPoints().n; }

// The length picks the form: 66 hex digits give 33 bytes, a compressed point whose Y OpenSSL works
// out from X.
base::Result<Point> decodeConstantPoint(std::string_view hex) {
  const auto bytes = base::hexDecode(hex);
  if (!bytes || bytes->empty()) return base::fail("e2e: bad constant point hex");
  Point point = newPoint();
  Ctx ctx = newCtx();
  if (EC_POINT_oct2point(group(), point.get(), reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(),
                         ctx.get()) != 1 ||
      EC_POINT_is_on_curve(group(), point.get(), ctx.get()) != 1 || EC_POINT_is_at_infinity(group(), point.get()))
    return base::fail("e2e: constant point not on curve");
  return point;
}

Point requireConstantPoint(std::string_view hex) {
  auto point = decodeConstantPoint(hex);
  if (!point) {
    std::fprintf(stderr, "%s\n", point.error().text().c_str());
    std::abort();
  }
  return std::move(*point);
}

base::Result<Point> decodePeerPoint(ByteView bytes) {
  // The size is tested first, so bytes[0] is never read from an empty message. The 0x04 test turns
  // away the compressed and hybrid forms, which oct2point would accept.
  if (bytes.size() != kEncodedPointSize || bytes[0] != 0x04) return base::fail(kInvalidPeerPoint);
  Point point = newPoint();
  Ctx ctx = newCtx();
  // oct2point checks that the coordinates are below p and that the point lies on the curve.
  if (EC_POINT_oct2point(group(), point.get(), bytes.data(), bytes.size(), ctx.get()) != 1 ||
      EC_POINT_is_on_curve(group(), point.get(), ctx.get()) != 1)
    return base::fail(kInvalidPeerPoint);
  return point;
}

base::Result<EncodedPoint> encode(const EC_POINT* point) {
  if (EC_POINT_is_at_infinity(group(), point)) return base::fail(kInvalidPeerPoint);
  EncodedPoint out{};
  Ctx ctx = newCtx();
  if (EC_POINT_point2oct(group(), point, POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), ctx.get()) !=
      out.size())
    opensslFault("EC_POINT_point2oct");
  return out;
}

// The result lies in 0 to order − 1, so zero is possible and the caller must deal with it.
BigNum scalarModOrder(ByteView bigEndian) {
  BigNum raw(BN_bin2bn(bigEndian.data(), static_cast<int>(bigEndian.size()), nullptr));
  BigNum reduced(BN_secure_new());
  if (!raw || !reduced) opensslFault("BN_bin2bn");
  BN_set_flags(raw.get(), BN_FLG_CONSTTIME);
  Ctx ctx = newCtx();
  if (BN_nnmod(reduced.get(), raw.get(), order(), ctx.get()) != 1) opensslFault("BN_nnmod");
  // The flag belongs to one BIGNUM and does not pass from raw to reduced, so it is set again for
  // the multiplications that follow.
  BN_set_flags(reduced.get(), BN_FLG_CONSTTIME);
  return reduced;
}

std::array<uint8_t, kScalarSize> scalarBytes(const BIGNUM* scalar) {
  std::array<uint8_t, kScalarSize> out{};
  // Pads on the left, so the scalar 1 becomes 31 zero bytes and then 0x01. Without the padding a
  // small scalar would change the length of what is hashed.
  if (BN_bn2binpad(scalar, out.data(), static_cast<int>(out.size())) != static_cast<int>(out.size()))
    opensslFault("BN_bn2binpad");
  return out;
}

// Each product is a single-scalar multiplication, which OpenSSL runs in constant time; a
// combined x·G + w·M call would take the variable-time path for two secret scalars.
Point mulBase(const BIGNUM* k) {
  Point out = newPoint();
  Ctx ctx = newCtx();
  if (EC_POINT_mul(group(), out.get(), k, nullptr, nullptr, ctx.get()) != 1) opensslFault("EC_POINT_mul");
  return out;
}

Point mul(const EC_POINT* p, const BIGNUM* k) {
  Point out = newPoint();
  Ctx ctx = newCtx();
  if (EC_POINT_mul(group(), out.get(), nullptr, p, k, ctx.get()) != 1) opensslFault("EC_POINT_mul");
  return out;
}

// Adding a point to its own negative gives the point at infinity without an error here; encode()
// is where that is refused.
Point add(const EC_POINT* a, const EC_POINT* b) {
  Point out = newPoint();
  Ctx ctx = newCtx();
  if (EC_POINT_add(group(), out.get(), a, b, ctx.get()) != 1) opensslFault("EC_POINT_add");
  return out;
}

Point subtract(const EC_POINT* a, const EC_POINT* b) {
  // EC_POINT_invert works in place, so it gets a copy and the caller's point stays as it was.
  Point negated(EC_POINT_dup(b, group()));
  if (!negated) opensslFault("EC_POINT_dup");
  Ctx ctx = newCtx();
  // Inverting replaces Y by p − Y.
  if (EC_POINT_invert(group(), negated.get(), ctx.get()) != 1) opensslFault("EC_POINT_invert");
  return add(a, negated.get());
}

}  // namespace e2e::curve
