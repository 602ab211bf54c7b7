// The relay's check of a token "<expiry>.<role>.<mac>" (see relay/token.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace fakerelay {

// The token's role when its MAC matches the target under the key and it has not expired.
std::optional<std::string> checkToken(std::string_view key, std::string_view target, std::string_view token,
                                      base::WallTime now);

}  // namespace fakerelay
