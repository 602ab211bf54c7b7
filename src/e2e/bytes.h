// Byte types of the e2e component.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace e2e {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;
// A 32-byte key (direction keys, upgrade secret).
using Key = std::array<uint8_t, 32>;

inline ByteView asBytes(std::string_view text) {
  return ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

inline std::string_view asText(ByteView bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace e2e
