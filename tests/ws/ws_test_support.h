// Shared bits of the WebSocket tests: a fixed random source and a quick upgrade.
#pragma once

#include <string>

#include "base/random.h"
#include "base/result.h"
#include "wstest/server.h"

namespace wstest_support {

// Key bytes "0123456789abcdef" and every masking key 0x11 0x22 0x33 0x44 (a draw of keys is
// that key over and over), so requests and frames are known to the byte.
inline base::RandomSource fixedRandom() {
  return [](size_t count) -> base::Result<std::string> {
    if (count == 16) return std::string("0123456789abcdef");
    std::string keys;
    for (size_t i = 0; i < count; ++i) keys += "\x11\x22\x33\x44"[i % 4];
    return keys;
  };
}
inline constexpr const char* kFixedKey = "MDEyMzQ1Njc4OWFiY2RlZg==";

// Reads the request and accepts it; false when either step failed.
inline bool upgrade(wstest::Peer& peer) {
  auto request = peer.readRequest();
  return request && peer.acceptUpgrade(*request);
}

}  // namespace wstest_support
