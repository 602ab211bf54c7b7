// The start-up services once the desk window exists: the command line's first tab is a real
// session tab, "-resetwindow" resets the window geometry, and the main thread runs the toolkit
// with the main window, opened when start-up's window task asks for it.
//
// Threads: newTab, setE2EKeyForHost and resetWindowGeometry on the main thread during Start;
// connect and openDeskWindow on tasks; runMainLoop on the main thread for the life of the
// process; closeEveryWindow on any thread. mutex_ guards request_, closed_, closeAsked_ and
// closeWindows_, and is never held while the windows are asked to close.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "viewerapp/session/session_startup_services.h"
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
  std::unique_ptr<tab> tab_;  // guarded by mutex_
  const std::shared_ptr<App> app_;
};

class DeskStartupServices : public SessionStartupServices {
 public:
  explicit DeskStartupServices(deskServices& desk = processDeskServices(), AppServices services = {})
      : SessionStartupServices(std::move(services)), desk_(desk) {}

  std::shared_ptr<FirstTab> newTab(const std::string& host, int port, bool control) override;
  void connect(const std::shared_ptr<FirstTab>& tab) override;
  void resetWindowGeometry() override;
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
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<windowRequest> request_;  // guarded by mutex_
  bool closed_ = false;                   // guarded by mutex_
  bool closeAsked_ = false;               // guarded by mutex_
  std::function<void()> closeWindows_;    // guarded by mutex_: the toolkit's, while it runs
};

}  // namespace viewerapp
