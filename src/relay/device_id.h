// Device IDs: ten ASCII digits, which people type with spaces ("123 456 7890").
#pragma once

#include <string>
#include <string_view>

namespace relay {

inline constexpr size_t kDeviceIdLength = 10;

// The text with white space trimmed at both ends and every blank (U+0020) inside removed.
std::string NormalizeID(std::string_view text);

// Whether the normalised text is exactly ten ASCII digits.
bool IsID(std::string_view text);

}  // namespace relay
