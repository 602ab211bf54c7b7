// Start-up: the order in which the viewer comes up.
//
//   1 quiet log from the "quietLog" preference   2 forget a custom relay list   3 theme
//   4 command line ("resetwindow" forgets window geometry at once)   5 start line in the quiet log
//   6 device id   7 firewall admission task   8 update checker task   9 gateway prewarm
//   10 first session tab for "-connect" / "-host"   11 the first window's task
//
// What start-up drives but other components own (relay, theme, window geometry, firewall, update
// checker, port mapping, session tabs, the desk window, the toolkit's main loop) is reached through
// StartupServices: the program's are DeskStartupServices (window/desk_startup_services.h), and
// tests record the order with a fake.
// Start runs once on the main thread; everything long-running is on tasks.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/random.h"
#include "firewall/firewall.h"
#include "viewerapp/session/prefs_store.h"
#include "viewerapp/session/start_flags.h"

namespace viewerapp {

// The rules handed to the application firewall are firewall::DefaultPorts.
using FirewallRule = firewall::PortRule;

// A session tab made at start-up for the command line's target.
class FirstTab {
 public:
  virtual ~FirstTab() = default;
  // The host as the new session resolved it (an empty "-host" falls back to the stored one).
  virtual std::string host() const = 0;
};

// The services start-up calls. Methods documented "on a task" are only ever called from a task
// that Start started through startTask; the others are called on the main thread in order.
class StartupServices {
 public:
  virtual ~StartupServices() = default;

  // Runs body on a task of its own; the error when no task could start (body then never runs).
  [[nodiscard]] virtual base::Status startTask(std::string name, std::function<void()> body) = 0;
  // Clears any configured relay endpoint list, so that the built-in endpoints apply.
  virtual void clearRelayEndpoints() = 0;
  // Loads the theme mode (the fallback gives the mode from the old preference flags) and applies it.
  virtual void loadTheme(const std::function<std::optional<int>()>& legacyFallback) = 0;
  // Forgets every remembered window geometry; later open-mode decisions see the reset.
  virtual void resetWindowGeometry() = 0;
  // On a task: admits the program (its absolute path, or "") with the rule list.
  virtual void admitThroughFirewall(const std::string& executable, std::span<const FirewallRule> rules) = 0;
  // On a task, for the life of the process: the update checker.
  virtual void runUpdateChecker() = 0;
  // Returns at once; the router gateway discovery (up to 3 s) runs on its own task.
  virtual void prewarmGateway() = 0;
  // Makes a session tab (with control unless view-only); nullptr when tabs cannot be made.
  virtual std::shared_ptr<FirstTab> newTab(const std::string& host, int port, bool control) = 0;
  // Gives the first tab the end-to-end key for its host (the "-e2e" flag). The key is a secret:
  // never log it.
  virtual void setE2EKeyForHost(const std::string& host, const std::string& key) = 0;
  // On a task: connects the first tab.
  virtual void connect(const std::shared_ptr<FirstTab>& tab) = 0;
  // On a task: makes and runs the first window; returns when its event loop ends.
  virtual void openDeskWindow(const StartOpts& opts, bool withHome, const std::shared_ptr<FirstTab>& tab) = 0;
  // On the main thread after Start: the toolkit's main loop.
  virtual void runMainLoop() = 0;
};

// What Start reads from the process; tests point it at temporary folders and fakes.
struct StartContext {
  PrefsStore* prefs = nullptr;      // default: PrefsStore::process()
  std::string program = "zvn-viewer";
  std::string deviceIDPath;         // default: deviceIDPath()
  base::RandomSource random;        // default: base::randomBytes
  std::string executablePath;       // default: base::executablePath()
  std::string startDir;             // default: base::startDir()
};

struct StartResult {
  std::optional<int> exitCode;  // end now: help 0, bad flag 2, the window's task not started 1
  std::string out;              // for standard output
  std::string err;              // for standard error
  StartOpts opts;
  std::string deviceID;
};

// Runs the start-up sequence and returns; parseCommandLine false skips step 4 (no flags).
StartResult Start(StartupServices& services, std::span<const std::string> args, bool parseCommandLine,
                  StartContext context = {});

// Clears the relay client's endpoint list, then erases a stored "relay" preference.
void forgetCustomRelay(StartupServices& services, PrefsStore& prefs);

// The device id kept for the life of the process ("" before Start).
const std::string& processDeviceID();

// The running program's absolute path: a relative one joined onto the start folder without a
// leading "./"; "" when unknown.
std::string absoluteExecutablePath(std::string_view executablePath, std::string_view startDir);

// [SECTION] The first window's decisions (the window itself is the desk window's work)

inline constexpr const char* kFirstWindowTitle = "ZVN Viewer — connect to a computer";
inline constexpr int kDefaultWindowWidth = 1040;
inline constexpr int kDefaultWindowHeight = 680;
inline constexpr int kMinWindowWidth = 680;
inline constexpr int kMinWindowHeight = 420;

struct WindowSize {
  int width = kDefaultWindowWidth;
  int height = kDefaultWindowHeight;
  bool operator==(const WindowSize&) const = default;
};

// The remembered geometry when there is one; else the first tab's "winW"/"winH" when both lie in
// 480..12000 and 360..8000; else 1040 x 680.
WindowSize firstWindowSize(std::optional<WindowSize> remembered, bool hasFirstTab, int prefsWidth, int prefsHeight);

// "fullscreen", "maximized" or "windowed". The window-geometry answers are passed in:
// resetRequested (a reset ran in this process) and opensMaximized (the store says the window
// "viewer" opens maximised on these displays).
std::string_view viewerOpenMode(std::string_view storedMode, bool autoConnect, bool resetRequested, bool opensMaximized);

}  // namespace viewerapp
