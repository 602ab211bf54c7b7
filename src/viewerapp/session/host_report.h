// hostReport: what the host has told the session about itself and this viewer — kHostInfo,
// kRole, the PIN it asks for, its monitors, picture values and the relay's quota. Every field is
// guarded by App::mu; dispatch.cpp writes them, the per-target reset clears them.
//
// What the report keeps of the host's words is bounded before it is stored, so every frame draws
// a short text whatever the host sent: a kRole is first made into roleWords (any thread, without
// the lock), then applied under the lock.
//
//   roleWords words = keptRole(msg);              // cut and made fit to show
//   { std::lock_guard lock(mu); change = applyRole(report_, control_, std::move(words), now); }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"
#include "wire/msg.h"

namespace viewerapp {

struct hostReport {
  bool needPin = false;                       // (mu)
  std::string pinErr;                         // (mu)
  std::string remoteVersion, remotePlatform, remoteName, remoteID;  // (mu) kHostInfo
  bool hostNoAudio = false, hostNoRestart = false, hostNoFiles = false, hostNoDelete = false;  // (mu)
  std::string hostUpdateStatus;               // (mu)
  std::string accessLine, accessUntil, accessSummary;  // (mu) kRole
  base::WallTime accessSince{};               // (mu)
  std::string hostFolder;                     // (mu) shown only: its end, fit to show (hostFolderLabel)
  bool gotRole = false;                       // (mu)
  std::string remoteCursor;                   // (mu)
  std::vector<std::string> hostCaps;          // (mu) keptHostCaps
  int64_t autoQual = -1, autoCols = -1;       // (mu)
  bool quotaThrottled = false;                // (mu)
  int64_t quotaUsed = 0, quotaLimit = 0;      // (mu)
  int64_t monitorCount = 0, monitorIndex = 0;  // (mu)
};

// A role keeps the first kMaxHostCaps capability words, each cut to kMaxHostCapBytes: the
// capabilities have short names, and only those are read (the access sentence).
inline constexpr size_t kMaxHostCaps = 32;
inline constexpr size_t kMaxHostCapBytes = 32;
std::vector<std::string> keptHostCaps(const std::vector<std::string>& caps);

// A kRole as the session keeps it: its texts fit to show and bounded (hostLabel; the folder by
// hostFolderLabel, which keeps the end that is shown), its capability words by keptHostCaps.
struct roleWords {
  bool control = false;
  bool noFiles = false;
  bool capsGiven = false;      // the role named capabilities (an empty list changes no deletes)
  bool deleteAllowed = false;  // "delete" was among them
  std::vector<std::string> caps;
  std::string folder, access, until, summary, text;
};
roleWords keptRole(const wire::Msg& role);

// What applying a role changed, for the session log line that follows it.
struct roleChange {
  bool hadRole = false;
  bool hadControl = false;
  bool newlyViewOnly = false;  // files were open before and are not now
};
// Applies a role to the report and the session's control flag; `now` stamps accessSince when the
// access text or its end changed. Under App::mu.
roleChange applyRole(hostReport& report, bool& control, roleWords role, base::WallTime now);

}  // namespace viewerapp
