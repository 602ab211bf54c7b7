/*
 * Builds one comparable key per session target from its normalized host.
 */
#include "viewerapp/session/device_target.h"

#include "base/text.h"
#include "relay/device_id.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {

bool isDeviceID(std::string_view text) { return relay::IsID(text); }

std::string liveTargetKey(std::string_view host, int port) {
  const std::string normalized = normalizeZVNID(host);
  if (normalized.empty()) return "";
  // The port is left out, so a device ID gives the same key whatever port is passed.
  if (isDeviceID(normalized)) return "id:" + normalized;
  return "addr:" + base::toLowerAscii(normalized) + ":" + std::to_string(port);
}

}  // namespace viewerapp
