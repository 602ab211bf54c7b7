// The start-up services as they stand before their components exist: each does nothing (or, for
// the window, logs that it is not there yet), so the program starts, runs its start-up order and
// ends when its "window" returns. Each later component replaces its method in a subclass or here.
// Threads: openDeskWindow runs on the window task, runMainLoop on the main thread; windowDone_ is
// guarded by mutex_.
#pragma once

#include <condition_variable>
#include <mutex>

#include "viewerapp/session/startup.h"

namespace viewerapp {

class DoNothingStartupServices : public StartupServices {
 public:
  base::Status startTask(std::string name, std::function<void()> body) override;
  void clearRelayEndpoints() override {}                                           // no relay client yet
  void loadTheme(const std::function<std::optional<int>()>& legacyFallback) override;
  void resetWindowGeometry() override {}                                           // no window memory yet
  void admitThroughFirewall(const std::string&, std::span<const FirewallRule>) override {}  // no firewall yet
  void runUpdateChecker() override {}                                              // no update checker yet
  void prewarmGateway() override {}                                                // SessionStartupServices starts it
  std::shared_ptr<FirstTab> newTab(const std::string& host, int port, bool control) override;
  void setE2EKeyForHost(const std::string&, const std::string&) override {}        // SessionStartupServices stores it
  void connect(const std::shared_ptr<FirstTab>&) override {}                      // SessionStartupServices connects
  // Logs that there is no desk window yet and returns.
  void openDeskWindow(const StartOpts& opts, bool withHome, const std::shared_ptr<FirstTab>& tab) override;
  // Waits until openDeskWindow has returned: the process lives as long as its window.
  void runMainLoop() override;

 private:
  std::mutex mutex_;
  std::condition_variable windowClosed_;
  bool windowDone_ = false;
};

}  // namespace viewerapp
