/*
 * Brings the viewer up in one pass of Start: stored preferences first, then the command line, the
 * device id, the background tasks, an optional first tab and the window's task. The parsed
 * StartOpts steer the later steps, and the connect task and the window's task share the one tab.
 * Tasks hold services by reference, so it must outlive them.
 */
#include "viewerapp/session/startup.h"

#include "base/build_settings.h"
#include "base/files.h"
#include "base/format.h"
#include "base/text.h"
#include "dbg/quiet.h"
#include "viewerapp/session/device_id.h"

namespace viewerapp {
namespace {

std::string& deviceIDSlot() {
  static std::string id;  // written once by Start before any task starts, then only read
  return id;
}

}  // namespace

const std::string& processDeviceID() { return deviceIDSlot(); }

// Example: "./viewer" with start folder "/opt/app" gives "/opt/app/viewer"; "/usr/bin/viewer"
// comes back unchanged.
std::string absoluteExecutablePath(std::string_view executablePath, std::string_view startDir) {
  if (executablePath.empty()) return "";
  if (executablePath.front() == '/') return std::string(executablePath);
  if (base::startsWith(executablePath, "./")) executablePath.remove_prefix(2);
  return base::joinPath(startDir, executablePath);
}

void forgetCustomRelay(StartupServices& services, PrefsStore& prefs) {
  services.clearRelayEndpoints();
  // With nothing stored the preferences are not rewritten.
  if (prefs.loadPrefs().relay.empty()) return;
  (void)prefs.savePrefsField([](Prefs& stored) { stored.relay.clear(); });
}

StartResult Start(StartupServices& services, std::span<const std::string> args, bool parseCommandLine,
                  StartContext context) {
  PrefsStore& prefs = context.prefs ? *context.prefs : PrefsStore::process();
  StartResult result;

  // Comes before the first dbg::Quiet call below, so the start line already follows the
  // preference.
  prefs.ApplyQuietLogPref();
  forgetCustomRelay(services, prefs);
  services.loadTheme([&prefs] { return prefs.legacyViewerTheme(); });

  if (parseCommandLine) {
    FlagsResult flags = startFlags(context.program, args, [&services] { services.resetWindowGeometry(); });
    // Help and a bad flag leave here, before the device id is loaded or a task started; the relay
    // and theme steps have already run.
    if (flags.exitCode) {
      result.exitCode = flags.exitCode;
      result.out = std::move(flags.out);
      result.err = std::move(flags.err);
      return result;
    }
    result.opts = std::move(flags.opts);
  }
  const StartOpts& opts = result.opts;

  // The start line names no argument: "-e2e" carries a key.
  dbg::Quiet("viewer start v%s %s embedded-host=%v", base::build::kVersion, base::build::kPlatform,
             base::build::kEmbeddedHost);

  const std::string idPath = context.deviceIDPath.empty() ? deviceIDPath() : context.deviceIDPath;
  result.deviceID = loadDeviceID(idPath, context.random ? context.random : base::RandomSource(base::randomBytes));
  deviceIDSlot() = result.deviceID;

  const std::string executable = absoluteExecutablePath(
      context.executablePath.empty() ? base::executablePath() : context.executablePath,
      context.startDir.empty() ? base::startDir() : context.startDir);
  // Without these two tasks the viewer still works: the firewall may ask, updates wait for the
  // next start.
  if (auto started = services.startTask("firewall-admit", [&services, executable] {
        services.admitThroughFirewall(executable, firewall::DefaultPorts());
      });
      !started) {
    dbg::Quiet("start: firewall admission skipped: %v", started.error());
  }
  if (auto started = services.startTask("update-checker", [&services] { services.runUpdateChecker(); }); !started)
    dbg::Quiet("start: update checker skipped: %v", started.error());
  services.prewarmGateway();

  std::shared_ptr<FirstTab> tab;
  // "-connect" makes a tab even without a host, while a host of blanks alone counts as none.
  // "-host" without "-connect" makes a tab that stays unconnected.
  if (opts.autoConnect || !base::trimSpace(opts.host).empty()) {
    tab = services.newTab(opts.host, opts.port, !opts.view);
    // Uses the host the tab resolved, since opts.host may be empty, and runs before the connect
    // task starts so that the key is there for it.
    if (tab && !opts.e2eKey.empty()) services.setE2EKeyForHost(tab->host(), opts.e2eKey);
    if (tab && opts.autoConnect) {
      // The tab stays open, not connected: its Connect button tries again.
      if (auto started = services.startTask("first-connect", [&services, tab] { services.connect(tab); }); !started)
        dbg::Quiet("start: first connect not started: %v", started.error());
    }
  }

  // opts is copied into the task, because the task can outlive this call and the result that opts
  // refers to.
  if (auto started = services.startTask("desk-window", [&services, opts, tab] { services.openDeskWindow(opts, true, tab); });
      !started) {
    result.exitCode = 1;
    result.err = base::format("viewer: the window could not be opened: %v\n", started.error());
  }
  return result;
}

// The limits apply to the preference pair only, and one bad side rejects both: 1200 x 300 gives
// 1040 x 680, not 1200 x 680.
WindowSize firstWindowSize(std::optional<WindowSize> remembered, bool hasFirstTab, int prefsWidth, int prefsHeight) {
  if (remembered) return *remembered;
  if (hasFirstTab && prefsWidth >= 480 && prefsWidth <= 12000 && prefsHeight >= 360 && prefsHeight <= 8000)
    return {prefsWidth, prefsHeight};
  return {};
}

// The first match wins, so a reset overrides the stored mode. A stored "fullscreen" without
// autoConnect becomes "maximized", and a stored "windowed" still gives "maximized" when
// opensMaximized is true.
std::string_view viewerOpenMode(std::string_view storedMode, bool autoConnect, bool resetRequested, bool opensMaximized) {
  if (resetRequested) return "fullscreen";
  if (storedMode == "fullscreen") return autoConnect ? "fullscreen" : "maximized";
  if (storedMode == "maximized" || opensMaximized) return "maximized";
  return "windowed";
}

}  // namespace viewerapp
