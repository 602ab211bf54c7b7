/*
 * Makes the signed text that accompanies a relay request: makeToken derives the expiry from the
 * given time, has tokenMac sign it with target and role, and joins the parts. The target is signed
 * but not part of the token, so a checker has to take it from elsewhere.
 */
#include "relay/token.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "base/text.h"

namespace relay {

std::string_view roleWord(TokenRole role) { return role == TokenRole::Control ? "control" : "view"; }

std::string tokenMac(std::string_view key, std::string_view target, int64_t expiry, std::string_view role) {
  std::string message;
  // The 24 covers the two dots and the at most 20 characters of a 64-bit number.
  message.reserve(target.size() + role.size() + 24);
  message.append(target).append(".").append(std::to_string(expiry)).append(".").append(role);
  std::array<unsigned char, 32> mac{};
  size_t length = 0;
  static unsigned char emptyKey = 0;
  void* keyBytes = key.empty() ? static_cast<void*>(&emptyKey) : static_cast<void*>(const_cast<char*>(key.data()));
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, keyBytes, key.size(),
                reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(), mac.size(),
                &length) == nullptr ||
      length != mac.size()) {
    // Only a missing default provider or a failed allocation gets here; a request without a
    // valid token could only be refused, and carrying on hides a broken installation.
    std::fprintf(stderr, "relay: HMAC-SHA256 failed in OpenSSL\n");
    std::abort();
  }
  return base::hexEncode(std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()));
}

int64_t unixSeconds(base::WallTime time) {
  // floor rounds toward the earlier second even before 1970: -0.5 s gives -1, where a plain cast
  // gives 0.
  return std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::string makeToken(std::string_view key, std::string_view target, std::string_view role, base::WallTime now) {
  // Computed once, because the token and its MAC must carry the same number: 1700000000 gives
  // 1700007200.
  const int64_t expiry = unixSeconds(now) + kTokenLifetime.count();
  std::string token = std::to_string(expiry);
  token.append(".").append(role).append(".").append(tokenMac(key, target, expiry, role));
  return token;
}

}  // namespace relay
