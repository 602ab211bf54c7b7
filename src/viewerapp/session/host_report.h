// hostReport: what the host has told the session about itself and this viewer — "hostinfo",
// "role", the PIN it asks for, its monitors, picture values and the relay's quota. Every field is
// guarded by App::mu; dispatch.cpp writes them, the per-target reset clears them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"

namespace viewerapp {

struct hostReport {
  bool needPin = false;                       // (mu)
  std::string pinErr;                         // (mu)
  std::string remoteVersion, remotePlatform, remoteName, remoteID;  // (mu) "hostinfo"
  bool hostNoAudio = false, hostNoRestart = false, hostNoFiles = false, hostNoDelete = false;  // (mu)
  std::string hostUpdateStatus;               // (mu)
  std::string accessLine, accessUntil, accessSummary;  // (mu) "role"
  base::WallTime accessSince{};               // (mu)
  std::string hostFolder;                     // (mu)
  bool gotRole = false;                       // (mu)
  std::string remoteCursor;                   // (mu)
  std::vector<std::string> hostCaps;          // (mu)
  int64_t autoQual = -1, autoCols = -1;       // (mu)
  bool quotaThrottled = false;                // (mu)
  int64_t quotaUsed = 0, quotaLimit = 0;      // (mu)
  int64_t monitorCount = 0, monitorIndex = 0;  // (mu)
};

}  // namespace viewerapp
