/*
 * Carries out the start-up steps with the relay client, the firewall, the gateway search and real
 * sessions. newTab records its session in first_, and setE2EKeyForHost looks there, so a key given
 * before the tab exists goes to the key store instead.
 */
#include "viewerapp/session/session_startup_services.h"

#include "portmap/portmap.h"
#include "relay/relay.h"
#include "viewerapp/session/startup.h"

namespace viewerapp {

void SessionStartupServices::clearRelayEndpoints() { relay::SetEndpoints({}); }

void SessionStartupServices::prewarmGateway() { portmap::Prewarm(); }

void SessionStartupServices::admitThroughFirewall(const std::string& executable, std::span<const FirewallRule> rules) {
  (void)firewall::Ensure(rules, executable);  // start-up does not look at the outcome
}

void SessionStartupServices::runUpdateChecker() { runViewerUpdateChecker(update_); }

std::shared_ptr<FirstTab> SessionStartupServices::newTab(const std::string& host, int port, bool control) {
  auto app = newApp(host, port, processDeviceID(), control, services_);
  {
    std::lock_guard lock(mutex_);
    // Another call replaces the session, so first_ holds the latest tab's.
    first_ = app;
  }
  return std::make_shared<SessionFirstTab>(std::move(app));
}

void SessionStartupServices::setE2EKeyForHost(const std::string& host, const std::string& key) {
  // firstSession hands out its own reference, so the session is called with mutex_ already
  // released.
  if (auto app = firstSession(); app && app->host() == host) {
    app->useKey(key);  // its handshakes use it; stored once it keys a link
    return;
  }
  KeyStore& keys = services_.keys != nullptr ? *services_.keys : KeyStore::process();
  (void)keys.setE2EKeyForHost(host, key);
}

void SessionStartupServices::connect(const std::shared_ptr<FirstTab>& tab) {
  // A null tab or one of another class casts to null and is skipped.
  if (auto session = std::dynamic_pointer_cast<SessionFirstTab>(tab)) session->app()->connect();
}

std::shared_ptr<App> SessionStartupServices::firstSession() const {
  std::lock_guard lock(mutex_);
  return first_;
}

}  // namespace viewerapp
