/*
 * Accepts a three-part token only when its expiry is plain decimal and not past, and its MAC
 * equals the one recomputed for this target.
 */
#include "fakerelay/token_check.h"

#include <openssl/crypto.h>

#include "base/text.h"
#include "relay/token.h"

namespace fakerelay {

std::optional<std::string> checkToken(std::string_view key, std::string_view target, std::string_view token,
                                      base::WallTime now) {
  const auto parts = base::split(token, ".");
  if (parts.size() != 3 || parts[0].empty() || parts[0].size() > 18) return std::nullopt;
  for (const char c : parts[0]) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // At most 18 digits fit int64_t, so stoll cannot overflow. The round trip below refuses leading
  // zeros: "007" comes back as "7".
  const int64_t expiry = std::stoll(parts[0]);
  if (std::to_string(expiry) != parts[0] || expiry < relay::unixSeconds(now)) return std::nullopt;
  const std::string expected = relay::tokenMac(key, target, expiry, parts[1]);
  if (parts[2].size() != expected.size() || CRYPTO_memcmp(parts[2].data(), expected.data(), expected.size()) != 0)
    return std::nullopt;
  return parts[1];
}

}  // namespace fakerelay
