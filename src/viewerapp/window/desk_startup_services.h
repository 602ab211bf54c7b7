// The program's start-up services: each step of start-up reaches the component that owns it.
// Tasks are the process's own; the relay client goes back to its built-in endpoints; the theme
// loads; "-resetwindow" resets the window geometry; the program admits itself through the
// application firewall and runs the update checker on tasks; the router gateway search starts in
// the background (portmap). The command line's first tab is a real session tab, a key given with
// "-e2e" goes to its session (or to the key store for any other host), and "-connect" connects
// it. The main thread runs the toolkit with the main window, opened when start-up's window task
// asks for it, and the window takes the first tab.
//
// Threads: newTab, setE2EKeyForHost and resetWindowGeometry on the main thread during Start;
// connect and openDeskWindow on tasks; runMainLoop on the main thread for the life of the
// process; closeEveryWindow on any thread. firstMutex_ guards first_; windowMutex_ guards
// request_, closed_, closeAsked_ and closeWindows_, and is never held while the windows are asked
// to close. Neither lock is held while the other is taken.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "viewerapp/launch/session_parts.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/startup.h"
#include "viewerapp/session/update.h"
#include "viewerapp/window/desk_services.h"
#include "viewerapp/window/tab.h"

namespace viewerapp {

// The first tab before the window takes it.
class DeskFirstTab final : public FirstTab {
 public:
  explicit DeskFirstTab(std::unique_ptr<tab> t) : tab_(std::move(t)), app_(tab_->app) {}
  std::string host() const override { return app_->host(); }
  const std::shared_ptr<App>& app() const { return app_; }
  // The tab itself, once (the window takes it).
  std::unique_ptr<tab> take();

 private:
  std::mutex mutex_;
  std::unique_ptr<tab> tab_;  // guarded by windowMutex_
  const std::shared_ptr<App> app_;
};

class DeskStartupServices : public StartupServices {
 public:
  explicit DeskStartupServices(deskServices& desk = processDeskServices(), AppServices services = {},
                               UpdateCheckerOptions update = {})
      : desk_(desk), services_(std::move(services)), update_(std::move(update)) {}

  // On a task of the process (base::go).
  base::Status startTask(std::string name, std::function<void()> body) override;
  // The process's relay client goes back to its built-in endpoints.
  void clearRelayEndpoints() override;
  // The viewer's theme, from the preferences.
  void loadTheme(const std::function<std::optional<int>()>& legacyFallback) override;
  void resetWindowGeometry() override;
  // On its task: firewall::Ensure with the program's path and the rules.
  void admitThroughFirewall(const std::string& executable, std::span<const FirewallRule> rules) override;
  // On its task, for the life of the process: runViewerUpdateChecker.
  void runUpdateChecker() override;
  // Starts the process's gateway search on a task of its own and returns at once.
  void prewarmGateway() override;

  // A session tab for the target with this process's device id.
  std::shared_ptr<FirstTab> newTab(const std::string& host, int port, bool control) override;
  // The first tab's session takes the key as its own when the host is its own (useKey: its
  // handshakes use it, the built-in key included, and it is stored once it keys a link); any
  // other host's key goes to the key store.
  void setE2EKeyForHost(const std::string& host, const std::string& key) override;
  // On the start-up task: the first tab's connect.
  void connect(const std::shared_ptr<FirstTab>& tab) override;
  // The first tab's session (none before newTab).
  std::shared_ptr<App> firstSession() const;

  // On the window task: asks the main thread for the main window and waits until the toolkit's
  // loop has ended.
  void openDeskWindow(const StartOpts& opts, bool withHome, const std::shared_ptr<FirstTab>& tab) override;
  // The toolkit on the main thread: opens the main window when asked and runs every window.
  void runMainLoop() override;
  // Any thread: ends the program the way closing every window does (each session says goodbye,
  // closes its link and unmounts its drive; the last window's end ends the process) — at once
  // when the windows are up, else as soon as the main window has opened.
  void closeEveryWindow();

 protected:
  // The factory of the desk windows (the toolkit's App).
  virtual std::unique_ptr<windowOpener> makeOpener(gx::App& app);
  // Drives the windows until the last one is gone.
  virtual void runToolkit(gx::App& app);

 private:
  struct windowRequest {
    StartOpts opts;
    bool withHome = true;
    std::shared_ptr<FirstTab> tab;
  };
  deskServices& desk_;
  const AppServices services_;
  const UpdateCheckerOptions update_;

  mutable std::mutex firstMutex_;
  std::shared_ptr<App> first_;  // guarded by firstMutex_

  std::mutex windowMutex_;
  std::condition_variable changed_;
  std::optional<windowRequest> request_;  // guarded by windowMutex_
  bool closed_ = false;                   // guarded by windowMutex_
  bool closeAsked_ = false;               // guarded by windowMutex_
  std::function<void()> closeWindows_;    // guarded by windowMutex_: the toolkit's, while it runs
};

}  // namespace viewerapp
