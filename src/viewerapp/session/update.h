// The viewer's update checker: in the background for the life of the process (first check 20 s
// after start, then every 6 hours, installing only while no session is connected, testing
// every 15 s), and once on request from the home, which shows the texts it reports. The feed,
// the verification and the install are selfupdate's; this file decides when, and what to say.
//
// Threads: runViewerUpdateChecker is one task; checkViewerUpdateNow runs on the home's task.
// Neither holds a lock while fetching or installing; the registry's lock is taken only to read.
// The update key is a build setting and is never logged.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/http.h"
#include "selfupdate/apply.h"
#include "selfupdate/check.h"
#include "viewerapp/session/live_registry.h"

namespace viewerapp {

inline constexpr base::Duration kFirstUpdateCheckDelay = std::chrono::seconds(20);
inline constexpr base::Duration kUpdateCheckInterval = std::chrono::hours(6);
inline constexpr base::Duration kSessionWaitStep = std::chrono::seconds(15);  // re-test while a session is connected
inline constexpr base::Duration kUpdateRequestTimeout = std::chrono::seconds(60);
inline constexpr const char* kManifestPath = "/apps/version-viewer-linux-app.json";

using UpdateCheck = std::function<base::Result<std::optional<selfupdate::Update>>(
    const base::http::Client& client, const std::string& manifestURL, const selfupdate::VerificationKey& key,
    std::string_view runningVersion)>;

struct UpdateCheckerOptions {
  std::optional<std::string> server;  // default: the build's update server ("" turns the checker off)
  std::optional<std::string> keyHex;  // default: the build's update key
  std::string version;  // default: the program's version
  LiveRegistry* registry = nullptr;  // whose anyActive() holds an install back; default the process's
  // Waits d; false when the checker should end. Default: the system clock, ending on `stop`.
  std::function<bool(base::Duration d)> sleep;
  std::stop_token stop;
  UpdateCheck check;                      // default: selfupdate::Check
  selfupdate::CheckOptions checkOptions;  // for the default check
  // Installs the zip; with the real one it returns only on failure. Default: selfupdate::Apply.
  std::function<base::Status(std::string_view zip)> apply;
  selfupdate::ApplyOptions applyOptions;  // for the default apply and the clean-up
  std::function<void(std::string_view line)> quiet;  // default: the quiet diagnostic log
};

// The manifest's address under a feed's base URL.
std::string manifestURL(std::string_view server);

// The background checker task. A key that does not decode to 32 bytes, or no server, ends it
// at once with nothing fetched.
void runViewerUpdateChecker(const UpdateCheckerOptions& options = {});

// One check on request: reports "update key is invalid", "update check failed",
// "v3.0.35 — up to date", or "installing v3.0.36…" and, when the install comes back,
// "update failed to apply". A build that names no update server reports kNoUpdateFeedText: there
// is no key to be invalid and no check to fail.
inline constexpr std::string_view kNoUpdateFeedText = "This build does not check for updates.";
void checkViewerUpdateNow(const std::function<void(std::string text)>& report, const UpdateCheckerOptions& options = {});

}  // namespace viewerapp
