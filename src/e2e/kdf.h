// The hash-based primitives of the key agreement, over OpenSSL's EVP interfaces: SHA-256,
// HMAC-SHA256, HKDF-SHA256 (empty salt) and PBKDF2-HMAC-SHA256. All are thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "e2e/bytes.h"

namespace e2e {

std::array<uint8_t, 32> sha256(ByteView data);
std::array<uint8_t, 32> hmacSha256(ByteView key, ByteView data);
// HKDF-SHA256 with an empty salt (RFC 5869: a salt of zeros), writing out.size() bytes.
void hkdfSha256(ByteView key, std::string_view info, std::span<uint8_t> out);
// PBKDF2 with HMAC-SHA256, writing out.size() bytes. Any salt length is accepted.
void pbkdf2Sha256(ByteView password, ByteView salt, unsigned iterations, std::span<uint8_t> out);

// Compares two byte strings in time that depends only on their lengths.
bool constantTimeEqual(ByteView a, ByteView b);

}  // namespace e2e
