/*
 * Normalises typed device IDs and checks their form.
 */
#include "relay/device_id.h"

#include "base/text.h"

namespace relay {

std::string NormalizeID(std::string_view text) {
  std::string id;
  for (const char c : base::trimSpace(text)) {
    // Only U+0020 is dropped, so a tab between digits stays and makes IsID false.
    if (c != ' ') id.push_back(c);
  }
  return id;
}

bool IsID(std::string_view text) {
  const std::string id = NormalizeID(text);
  if (id.size() != kDeviceIdLength) return false;
  for (const char c : id) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace relay
