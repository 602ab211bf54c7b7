// What a desk window reaches outside itself: the process-wide window state, the theme, the
// geometry store, the toolkit's window factory, the session tab factory, tasks, clocks, the logs
// and the end of the process. Every empty member gets the process's own (resolve()); tests fill
// in fakes.
//
// Thread: set up once before the first window opens; read by window tasks afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "base/scheduler.h"
#include "gx/window.h"
#include "theme/theme_state.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/session/live_registry.h"
#include "viewerapp/session/prefs_store.h"
#include "viewerapp/window/desk_geometry.h"
#include "viewerapp/window/tab.h"

namespace viewerapp {

struct deskProcess;
class xferSaver;

// Makes top-level windows (the toolkit's App, or a fake in tests).
class windowOpener {
 public:
  virtual ~windowOpener() = default;
  virtual base::Result<gx::Window*> open(const gx::WindowOptions& options, gx::WindowHandlers handlers) = 0;
};

// The home page of a main window, given its redraw request and its session opener.
using homeMaker = std::function<std::unique_ptr<zvnHome>(std::function<void()> redraw, zvnConnectFn connect)>;

// Stretching a window over all displays and putting it back.
struct spanResult {
  uintptr_t token = 0;
  std::optional<base::Error> error;
};

struct deskServices {
  deskProcess* process = nullptr;        // deskProcess::process()
  theme::ThemeState* theme = nullptr;    // theme::processTheme()
  deskGeometry* geometry = nullptr;      // the window geometry store
  windowOpener* opener = nullptr;        // must be set before a window detaches
  PrefsStore* prefs = nullptr;           // PrefsStore::process(): the interface scale
  LiveRegistry* registry = nullptr;      // LiveRegistry::process(): targets connected anywhere
  xferSaver* xfers = nullptr;            // xferSaver::process(): the transfers file
  tabMaker newTab;                       // newTab with the process's services
  homeMaker newHome;                     // newZVNHome with the process's services
  // The body of the shown tab below the top bar (the session's view).
  std::function<gx::Dims(tab& t, gx::Context& ctx)> tabBody;  // tabView
  // Starts a task nobody waits for.
  std::function<base::Status(std::string name, std::function<void()> body)> go;  // base::go
  base::Clock* clock = nullptr;          // disconnectAll's wait; systemClock()
  base::Scheduler* scheduler = nullptr;  // the exit backstop; Scheduler::shared()
  // Ends the process with the status (flushes the standard streams first).
  std::function<void(int status)> exit;
  std::function<void(std::string_view line)> log;    // the standard log
  std::function<void(std::string_view line)> quiet;  // the diagnostic log
  std::function<void(std::string_view text)> stderrText;
  // "viewer-crash.log" in the "ZVN" configuration folder; "" when unknown.
  std::function<std::string()> crashLogPath;
  // The value of QVR_WINLOG.
  std::function<std::string()> winLogPath;
  std::function<bool()> multiMonitor;                // spanwin::MultiMonitor
  std::function<spanResult()> spanEnter;             // spanwin::Enter
  std::function<void(uintptr_t token)> spanExit;     // spanwin::Exit

  // Fills every empty member with the process's own.
  void resolve();
};

// Stores in the process's multiMon whether more than one display is active. A window loop calls
// it when it starts and on every configuration event, so a display plugged in counts from the
// next such event.
void refreshMultiMon(deskServices& env);

// The process's services (resolved once, never destroyed); the start-up sets the opener.
deskServices& processDeskServices();

}  // namespace viewerapp
