#include "viewerapp/screen/selfview.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/net/address.h"
#include "base/text.h"

namespace viewerapp {

namespace {

bool waylandSession() {
  const char* value = std::getenv("WAYLAND_DISPLAY");
  return value != nullptr && value[0] != '\0';
}

}  // namespace

int clampMonitorCount(int64_t reported) {
  return static_cast<int>(std::clamp<int64_t>(reported, 0, kMaxRemoteMonitors));
}

bool selfTarget(std::string_view target, const lanaddr::InterfaceList& interfaces) {
  std::string_view host = base::trimSpace(target);
  if (host.empty()) return false;
  std::string hostText(host);
  if (auto split = base::net::splitHostPort(host)) hostText = split->first;
  const size_t first = hostText.find_first_not_of("[]");
  if (first == std::string::npos) return false;
  hostText = hostText.substr(first, hostText.find_last_not_of("[]") - first + 1);

  if (base::equalFoldAscii(hostText, "localhost")) return true;
  // The zone of a link-local address does not change which machine it names.
  const std::string_view withoutZone = std::string_view(hostText).substr(0, hostText.find('%'));
  const auto address = base::net::Address::parseIp(withoutZone);
  if (!address) return false;
  if (address->isLoopback()) return true;

  // One read of the interface list serves both tests: the text form, and the address compared
  // with every network entry in unmapped form (an IPv4-mapped address is its IPv4 address).
  const auto own = interfaces();
  if (!own) return false;
  const base::net::Address plain = address->unmapped();
  const std::string text = lanaddr::plainIpText(*address);
  for (const auto& interface : *own) {
    for (const auto& entry : interface.addresses) {
      if (!entry.ip.valid() || !entry.netmask.valid()) continue;
      if (lanaddr::plainIpText(entry.ip) == text) return true;
      const base::net::Address entryAddress = entry.ip.unmapped();
      const auto mine = entryAddress.ipBytes();
      const auto theirs = plain.ipBytes();
      if (std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end())) return true;
    }
  }
  return false;
}

bool selfMirror(std::string_view host, int64_t monitors, const lanaddr::InterfaceList& interfaces) {
  // The cheap tests first: this runs every frame.
  return monitors == 1 && !waylandSession() && selfTarget(host, interfaces);
}

bool selfMirrorWarning(std::string_view host, int64_t monitors, const lanaddr::InterfaceList& interfaces) {
  return monitors > 0 && waylandSession() && selfTarget(host, interfaces);
}

}  // namespace viewerapp
