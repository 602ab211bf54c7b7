// The start-up services with the session engine in place: the program admits itself through
// the application firewall and runs the update checker, the relay client goes back to its
// built-in endpoints, the command line's first tab is a real session (newApp), a key given with
// "-e2e" is stored through that session, and "-connect" connects it. The tab's view and the
// window stay as DoNothingStartupServices has them until the desk window exists, which then takes
// the first tab's session. The router gateway search starts in the background (portmap).
// Threads: as StartupServices; first_ is guarded by mutex_.
#pragma once

#include <memory>
#include <mutex>

#include "viewerapp/session/app.h"
#include "viewerapp/session/do_nothing_startup_services.h"
#include "viewerapp/session/update.h"

namespace viewerapp {

// The first tab before it has a view: its session.
class SessionFirstTab final : public FirstTab {
 public:
  explicit SessionFirstTab(std::shared_ptr<App> app) : app_(std::move(app)) {}
  std::string host() const override { return app_->host(); }
  const std::shared_ptr<App>& app() const { return app_; }

 private:
  const std::shared_ptr<App> app_;
};

class SessionStartupServices : public DoNothingStartupServices {
 public:
  explicit SessionStartupServices(AppServices services = {}, UpdateCheckerOptions update = {})
      : services_(std::move(services)), update_(std::move(update)) {}

  // On its task: firewall::Ensure with the program's path and the rules.
  void admitThroughFirewall(const std::string& executable, std::span<const FirewallRule> rules) override;
  // On its task, for the life of the process: runViewerUpdateChecker.
  void runUpdateChecker() override;

  // The process's relay client goes back to its built-in endpoints.
  void clearRelayEndpoints() override;

  // Starts the process's gateway search on a task of its own and returns at once.
  void prewarmGateway() override;

  // A session for the target with this process's device id.
  std::shared_ptr<FirstTab> newTab(const std::string& host, int port, bool control) override;
  // The first tab's session takes the key as its own when the host is its own (useKey: its
  // handshakes use it, the built-in key included, and it is stored once it keys a link); any
  // other host's key goes to the key store.
  void setE2EKeyForHost(const std::string& host, const std::string& key) override;
  // On the start-up task: the first tab's connect.
  void connect(const std::shared_ptr<FirstTab>& tab) override;

  std::shared_ptr<App> firstSession() const;

 private:
  const AppServices services_;
  const UpdateCheckerOptions update_;
  mutable std::mutex mutex_;
  std::shared_ptr<App> first_;  // guarded by mutex_
};

}  // namespace viewerapp
