// P-256 arithmetic for the key agreement, over OpenSSL's EC_POINT and BIGNUM. Internal to e2e.
//
// The group, its order and the blinding points M and N are made once per process. A bad
// built-in constant is a fatal start-up fault, reported with its exact text before abort().
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>

#include <array>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "e2e/bytes.h"

namespace e2e::curve {

// RFC 9382's blinding points for P-256, in compressed SEC 1 form.
inline constexpr std::string_view kPointMHex = "02886e2f97ace46e55ba9dd7242579f2993b64e16ef3dcab95afd497333d8fa12f";
inline constexpr std::string_view kPointNHex = "03d8bbd6c639c62937b04d997f38c3770719c629d7014d49a24b4f98baa1292b49";

// 0x04, X and Y as 32 bytes each.
inline constexpr size_t kEncodedPointSize = 65;
inline constexpr size_t kScalarSize = 32;
using EncodedPoint = std::array<uint8_t, kEncodedPointSize>;

struct BigNumFree {
  void operator()(BIGNUM* value) const { BN_clear_free(value); }
};
struct PointFree {
  void operator()(EC_POINT* point) const { EC_POINT_clear_free(point); }
};
using BigNum = std::unique_ptr<BIGNUM, BigNumFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;

const EC_GROUP* group();
const BIGNUM* order();
const EC_POINT* pointM();
const EC_POINT* pointN();

// Decodes a built-in constant: "e2e: bad constant point hex" or "e2e: constant point not on curve".
base::Result<Point> decodeConstantPoint(std::string_view hex);
// decodeConstantPoint, or the error's text on stderr and abort().
Point requireConstantPoint(std::string_view hex);

// A peer's point: exactly 65 bytes of the uncompressed form, on the curve; else kInvalidPeerPoint.
base::Result<Point> decodePeerPoint(ByteView bytes);
// The uncompressed form; the point at infinity has none (kInvalidPeerPoint).
base::Result<EncodedPoint> encode(const EC_POINT* point);

// A big-endian 32-byte value read as an integer, reduced modulo the group order.
BigNum scalarModOrder(ByteView bigEndian);
// The scalar as exactly 32 big-endian bytes.
std::array<uint8_t, kScalarSize> scalarBytes(const BIGNUM* scalar);

// k·G, k·P, a + b, a − b.
Point mulBase(const BIGNUM* k);
Point mul(const EC_POINT* p, const BIGNUM* k);
Point add(const EC_POINT* a, const EC_POINT* b);
Point subtract(const EC_POINT* a, const EC_POINT* b);

}  // namespace e2e::curve
