/*
 * Refuses each clipboard and tunnel call with a fixed error and ignores the arguments, so a caller
 * sees a failure, not a silent success.
 */
#include "viewerapp/session/side_services.h"

namespace viewerapp {

base::Status DoNothingSideServices::setClipboardText(const std::string&) {
  return base::fail("clipboard: not available in this build");
}

base::Status DoNothingSideServices::setClipboardImage(const std::string&) {
  return base::fail("clipboard: not available in this build");
}

base::Status DoNothingSideServices::addTunnel(int, const std::string&) {
  return base::fail("tunnels: not available in this build");
}

}  // namespace viewerapp
