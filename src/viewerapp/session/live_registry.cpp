/*
 * Counts sessions per text in two maps that share one counting rule and one mutex. The public
 * methods take the lock, and mark relies on its caller holding it.
 */
#include "viewerapp/session/live_registry.h"

namespace viewerapp {

LiveRegistry& LiveRegistry::process() {
  static LiveRegistry registry;
  return registry;
}

void LiveRegistry::mark(std::map<std::string, int, std::less<>>& counts, std::string_view text, bool on) {
  if (text.empty()) return;
  auto it = counts.find(text);
  if (on) {
    if (it == counts.end()) counts.emplace(std::string(text), 1);
    else ++it->second;
    return;
  }
  if (it == counts.end() || it->second <= 0) return;
  // With two sessions on one target, the first "off" leaves 1 and the second erases the entry.
  // anyActive depends on this, since it tests only for an empty map.
  if (--it->second == 0) counts.erase(it);
}

void LiveRegistry::markActive(std::string_view target, bool on) {
  std::lock_guard lock(mutex_);
  mark(active_, target, on);
}

void LiveRegistry::markLive(std::string_view key, bool on) {
  std::lock_guard lock(mutex_);
  mark(live_, key, on);
}

bool LiveRegistry::targetIsLive(std::string_view key) const { return liveCount(key) > 0; }

int LiveRegistry::liveCount(std::string_view key) const {
  if (key.empty()) return 0;
  std::lock_guard lock(mutex_);
  auto it = live_.find(key);
  return it == live_.end() ? 0 : it->second;
}

bool LiveRegistry::anyActive() const {
  std::lock_guard lock(mutex_);
  return !active_.empty();
}

}  // namespace viewerapp
