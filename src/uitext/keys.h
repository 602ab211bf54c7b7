// Keys of the translation tables whose English words are this program's own choice, shared by
// the code that shows them and the tables, so the two can never drift apart.
#pragma once

#include <string_view>

namespace uitext {

// Hint of the name field of the new-key composer.
inline constexpr std::string_view kKeyNameHint = "Who is it for? · the printer · Anna from support";

// The banner shown over the picture while the relay holds the session to its fair-use rate.
inline constexpr std::string_view kRelayLimitBanner =
    "The relay is limiting this session's speed under its fair-use rule.";

// Two keys carry a build setting inside them: "Could not reach " + the portal host + "." and
// "Using default " + the built-in end-to-end key + ".". Callers compose them with
// base::build::kPortalHost and base::build::kBuiltinE2EKey; the tables fill in the same values.

}  // namespace uitext
