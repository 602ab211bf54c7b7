/*
 * Supplies the real services behind the desk windows. resolve fills only null pointers and empty
 * functions, so whatever a caller set beforehand stays. processDeskServices resolves one set on
 * first use and returns that same set from then on, while refreshMultiMon copies the present
 * display state into the process record that the windows share.
 */
#include "viewerapp/window/desk_services.h"

#include <cstdio>
#include <cstdlib>

#include "base/stdlog.h"
#include "base/task.h"
#include "dbg/quiet.h"
#include "spanwin/spanwin.h"
#include "theme/theme.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/window/desk_process.h"
#include "viewerapp/window/stored_geometry.h"
#include "viewerapp/window/tab_body.h"
#include "viewerapp/window/window_logs.h"

namespace viewerapp {

void deskServices::resolve() {
  if (process == nullptr) process = &deskProcess::process();
  if (theme == nullptr) theme = &theme::processTheme();
  if (geometry == nullptr) geometry = &processGeometry();
  if (registry == nullptr) registry = &LiveRegistry::process();
  if (prefs == nullptr) prefs = &PrefsStore::process();
  if (xfers == nullptr) xfers = &xferSaver::process();
  if (!newTab) newTab = [](const std::string& host, int port, bool control) { return viewerapp::newTab(host, port, control); };
  if (!newHome) {
    newHome = [](std::function<void()> redraw, zvnConnectFn connect) {
      auto home = newZVNHome(std::move(redraw), std::move(connect));
      // Only this default starts the host monitor; a newHome set by the caller replaces this step
      // too.
      home->state->startHostMonitor();
      return home;
    };
  }
  if (!tabBody) tabBody = tabView;
  if (!go) go = [](std::string name, std::function<void()> body) { return base::go(std::move(name), std::move(body)); };
  if (clock == nullptr) clock = &base::systemClock();
  if (scheduler == nullptr) scheduler = &base::Scheduler::shared();
  if (!exit) {
    exit = [](int status) {
      // _Exit runs no static destructors or exit handlers, so buffered output is flushed by hand
      // first.
      std::fflush(nullptr);
      std::_Exit(status);
    };
  }
  // The line is passed as an argument, so a percent sign in it is not read as a format.
  if (!log) log = [](std::string_view line) { base::logf("%s", line); };
  if (!quiet) quiet = [](std::string_view line) { dbg::Quiet("%s", line); };
  if (!stderrText) {
    stderrText = [](std::string_view text) {
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fflush(stderr);
    };
  }
  if (!crashLogPath) crashLogPath = defaultCrashLogPath;
  if (!winLogPath) {
    winLogPath = [] {
      const char* value = std::getenv(kWinLogVariable);
      // Building a string from a null pointer is undefined, so an unset variable becomes the empty
      // path, which onConfig takes as no log.
      return std::string(value != nullptr ? value : "");
    };
  }
  if (!multiMonitor) multiMonitor = spanwin::MultiMonitor;
  if (!spanEnter) {
    spanEnter = [] {
      auto token = spanwin::Enter();
      if (!token) return spanResult{0, token.error()};
      return spanResult{*token, std::nullopt};
    };
  }
  if (!spanExit) spanExit = [](uintptr_t token) { (void)spanwin::Exit(token); };
}

void refreshMultiMon(deskServices& env) { env.process->multiMon = env.multiMonitor(); }

deskServices& processDeskServices() {
  static auto* services = [] {
    auto* s = new deskServices();
    s->resolve();
    return s;
  }();
  return *services;
}

}  // namespace viewerapp
