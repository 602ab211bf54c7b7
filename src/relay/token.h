// Relay tokens: "<expiry>.<role>.<mac>", where expiry is a Unix second two hours ahead and mac is
// the HMAC-SHA256 under the relay signing key of "<target>.<expiry>.<role>" in 64 lower-case hex
// digits. The relay checks it before it answers for a device ID. A token is made fresh for every
// request; tokens made in the same second for the same target and role are the same text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace relay {

// How long a token stays valid after it was made.
inline constexpr std::chrono::seconds kTokenLifetime{7200};

// The rights a token asks for: "view" or "control".
enum class TokenRole { View, Control };
std::string_view roleWord(TokenRole role);

// hex(HMAC-SHA256(key, target "." expiry "." role)), lower case.
std::string tokenMac(std::string_view key, std::string_view target, int64_t expiry, std::string_view role);

// expiry "." role "." mac, with expiry the Unix second of `now` plus kTokenLifetime. The role is
// a text so that test peers can sign their own roles with the same rule.
std::string makeToken(std::string_view key, std::string_view target, std::string_view role, base::WallTime now);

// The Unix time in whole seconds.
int64_t unixSeconds(base::WallTime time);

}  // namespace relay
