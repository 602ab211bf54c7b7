/*
 * Finds and installs newer builds of the viewer in two ways: a loop that runs until a sleep is cut
 * short, and a single check that reports its progress as text. Both resolve their options through
 * fill, stop early without a server or a decodable key, and pass the bundle from check to apply.
 * Only the loop consults the session registry before installing.
 */
#include "viewerapp/session/update.h"

#include "base/build_settings.h"
#include "base/format.h"
#include "base/stdlog.h"
#include "base/text.h"
#include "dbg/quiet.h"
#include "dbg/redact.h"

namespace viewerapp {
namespace {

// The options with every default filled in.
struct Checker {
  std::string server;
  std::string keyHex;
  std::string version;
  LiveRegistry* registry;
  // False means stop: the loop then returns without another check or install.
  std::function<bool(base::Duration)> sleep;
  // The result has two layers: an outer error is a failed check, an empty inner value means there
  // is nothing newer.
  UpdateCheck check;
  std::function<base::Status(std::string_view)> apply;
  std::function<void(std::string_view)> quiet;
  selfupdate::ApplyOptions applyOptions;
};

// An unset server or key takes the build's value, but a server set to "" stays empty and turns
// checking off. The default callbacks copy what they need, so they do not refer back to options.
Checker fill(const UpdateCheckerOptions& options) {
  Checker c;
  c.server = options.server.value_or(std::string(base::build::kUpdateServer));
  c.keyHex = options.keyHex.value_or(std::string(base::build::kUpdateKey));
  c.version = options.version.empty() ? base::build::kVersion : options.version;
  c.registry = options.registry != nullptr ? options.registry : &LiveRegistry::process();
  c.sleep = options.sleep ? options.sleep : [stop = options.stop](base::Duration d) { return base::systemClock().sleepFor(d, stop); };
  c.check = options.check ? options.check
                          : [checkOptions = options.checkOptions](const base::http::Client& client, const std::string& url,
                                                                  const selfupdate::VerificationKey& key,
                                                                  std::string_view version) {
                              return selfupdate::Check(client, url, key, version, checkOptions);
                            };
  c.apply = options.apply ? options.apply
                          : [applyOptions = options.applyOptions](std::string_view zip) { return selfupdate::Apply(zip, applyOptions); };
  c.quiet = options.quiet ? options.quiet : [](std::string_view line) { dbg::Quiet("%s", line); };
  c.applyOptions = options.applyOptions;
  return c;
}

}  // namespace

// Every trailing slash goes, so "host", "host/" and "host//" give the same URL.
std::string manifestURL(std::string_view server) {
  while (!server.empty() && server.back() == '/') server.remove_suffix(1);
  return std::string(server) + kManifestPath;
}

void runViewerUpdateChecker(const UpdateCheckerOptions& options) {
  const Checker c = fill(options);
  const auto key = selfupdate::decodeVerificationKey(c.keyHex);
  if (!key) {
    c.quiet("update: checker off — this build's update key is not a valid key");
    return;
  }
  if (c.server.empty()) {
    c.quiet("update: checker off — this build names no update server");
    return;
  }
  // Runs once, after both early exits, so a checker that is off cleans up nothing.
  selfupdate::CleanupOld(c.applyOptions);
  const base::http::Client client({.timeout = kUpdateRequestTimeout});
  const std::string url = manifestURL(c.server);

  if (!c.sleep(kFirstUpdateCheckDelay)) return;
  for (;;) {
    // A failed check waits for the next one; nothing is remembered.
    if (auto update = c.check(client, url, *key, c.version); update && *update) {
      // Only a connected session holds the install back; one still connecting does not.
      while (c.registry->anyActive()) {
        // The update already fetched is kept through the wait and installed without a second
        // check; a stop here abandons it.
        if (!c.sleep(kSessionWaitStep)) return;
      }
      base::logf("viewer auto-update: applying v%s and restarting", (*update)->manifest.Version);
      (void)c.apply((*update)->bundle);
    }
    if (!c.sleep(kUpdateCheckInterval)) return;
  }
}

void checkViewerUpdateNow(const std::function<void(std::string text)>& report, const UpdateCheckerOptions& options) {
  const Checker c = fill(options);
  // Tested before the key, so a build lacking both reports the missing feed.
  if (c.server.empty()) {
    c.quiet("update: no update server in this build");
    report(std::string(kNoUpdateFeedText));
    return;
  }
  const auto key = selfupdate::decodeVerificationKey(c.keyHex);
  if (!key) {
    report("update key is invalid");
    return;
  }
  const base::http::Client client({.timeout = kUpdateRequestTimeout});
  auto update = c.check(client, manifestURL(c.server), *key, c.version);
  if (!update) {
    // The error's own text goes to the quiet log only, after Redact; the caller gets a fixed
    // phrase.
    c.quiet("update: check failed: " + dbg::Redact(update.error().text()));
    report("update check failed");
    return;
  }
  if (!*update) {
    report(base::format("v%s — up to date", c.version));
    return;
  }
  // Sent before the install begins, so a failure produces a second report.
  report(base::format("installing v%s…", (*update)->manifest.Version));
  // The real install comes back only when it failed (a success relaunches the program).
  if (auto applied = c.apply((*update)->bundle); !applied) {
    c.quiet("update: install failed: " + dbg::Redact(applied.error().text()));
    report("update failed to apply");
  }
}

}  // namespace viewerapp
