#include "viewerapp/session/device_target.h"

#include <algorithm>

#include "base/text.h"
#include "viewerapp/home/zvn_target.h"

namespace viewerapp {

bool isDeviceID(std::string_view text) {
  const std::string id = normalizeZVNID(text);
  return id.size() == 10 && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string liveTargetKey(std::string_view host, int port) {
  const std::string normalized = normalizeZVNID(host);
  if (normalized.empty()) return "";
  if (isDeviceID(normalized)) return "id:" + normalized;
  return "addr:" + base::toLowerAscii(normalized) + ":" + std::to_string(port);
}

}  // namespace viewerapp
