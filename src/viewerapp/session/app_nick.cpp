/*
 * Looks up the session's nickname by its target host and, once reported, the remote ID.
 */
#include "viewerapp/session/app.h"
#include "viewerapp/session/nicknames.h"

namespace viewerapp {

std::vector<std::string> App::nickTargets() const {
  std::vector<std::string> targets;
  std::lock_guard lock(mu);
  targets.push_back(host_);
  if (!report_.remoteID.empty()) targets.push_back(report_.remoteID);
  return targets;
}

// nickTargets() has released mu before the lookup runs.
std::string App::nick() const { return nickForAny(nickTargets(), prefsStore_); }

}  // namespace viewerapp
