/*
 * Carries out start-up's steps by forwarding them to the components that own them, and passes the
 * main window from a start-up task to the main thread. newTab keeps the new tab's session, so a
 * later key for the same host reaches that session instead of the key store. openDeskWindow posts
 * a request and sleeps; runMainLoop sets up the toolkit, picks the request up, opens the window,
 * drives the loop and then wakes the sleeper. closeEveryWindow may come at any point, so its wish
 * is kept as a flag as well as acted on.
 */
#include "viewerapp/window/desk_startup_services.h"

#include "base/format.h"
#include "base/task.h"
#include "portmap/portmap.h"
#include "relay/relay.h"
#include "viewerapp/kit/palette.h"
#include "viewerapp/window/app_opener.h"
#include "viewerapp/window/open_desk_window.h"
#include "winplace/winplace.h"

namespace viewerapp {

// Moving out leaves tab_ null, so a second call returns null; app() still works because the
// session is held separately.
std::unique_ptr<tab> DeskFirstTab::take() {
  std::lock_guard lock(mutex_);
  return std::move(tab_);
}

// [SECTION] The steps before the first window

base::Status DeskStartupServices::startTask(std::string name, std::function<void()> body) {
  return base::go(std::move(name), std::move(body));
}

void DeskStartupServices::clearRelayEndpoints() { relay::SetEndpoints({}); }

void DeskStartupServices::loadTheme(const std::function<std::optional<int>()>& legacyFallback) {
  loadViewerTheme(legacyFallback);
}

void DeskStartupServices::resetWindowGeometry() { desk_.geometry->reset(); }

void DeskStartupServices::admitThroughFirewall(const std::string& executable, std::span<const FirewallRule> rules) {
  (void)firewall::Ensure(rules, executable);  // start-up does not look at the outcome
}

void DeskStartupServices::runUpdateChecker() { runViewerUpdateChecker(update_); }

void DeskStartupServices::prewarmGateway() { portmap::Prewarm(); }

// [SECTION] The first tab

std::shared_ptr<FirstTab> DeskStartupServices::newTab(const std::string& host, int port, bool control) {
  madeSession made = newSessionWithParts(host, port, processDeviceID(), control, services_);
  {
    // The session is copied here because the next step moves `made` away.
    std::lock_guard lock(firstMutex_);
    first_ = made.app;
  }
  return std::make_shared<DeskFirstTab>(newTabFor(std::move(made)));
}

void DeskStartupServices::setE2EKeyForHost(const std::string& host, const std::string& key) {
  if (auto app = firstSession(); app && app->host() == host) {
    app->useKey(key);  // its handshakes use it; stored once it keys a link
    return;
  }
  KeyStore& keys = services_.keys != nullptr ? *services_.keys : KeyStore::process();
  (void)keys.setE2EKeyForHost(host, key);
}

void DeskStartupServices::connect(const std::shared_ptr<FirstTab>& first) {
  if (auto desk = std::dynamic_pointer_cast<DeskFirstTab>(first)) desk->app()->connect();
}

std::shared_ptr<App> DeskStartupServices::firstSession() const {
  std::lock_guard lock(firstMutex_);
  return first_;
}

// [SECTION] The window and the toolkit's loop

void DeskStartupServices::openDeskWindow(const StartOpts& opts, bool withHome, const std::shared_ptr<FirstTab>& first) {
  std::unique_lock lock(windowMutex_);
  request_ = windowRequest{opts, withHome, first};
  changed_.notify_all();
  // The predicate ignores wake-ups that come before closed_ is set, including the one this method
  // has just sent.
  changed_.wait(lock, [this] { return closed_; });
}

void DeskStartupServices::runMainLoop() {
  gx::App app(*desk_.clock);
  if (!app.ok()) {
    desk_.log(base::format("viewer: %v", app.error()));
    desk_.exit(1);
    return;
  }
  // The windows, screens and pointer that placement and the display count read.
  winplace::install(app.windowServices(), app.displays());
  {
    std::lock_guard lock(windowMutex_);
    closeWindows_ = app.windowCloser();
  }
  std::unique_ptr<windowOpener> opener = makeOpener(app);
  desk_.opener = opener.get();
  windowRequest request;
  {
    std::unique_lock lock(windowMutex_);
    // A request posted before this point is seen at once, since the predicate is tested before
    // sleeping.
    changed_.wait(lock, [this] { return request_.has_value(); });
    request = std::move(*request_);
  }
  std::unique_ptr<tab> firstTab;
  if (auto desk = std::dynamic_pointer_cast<DeskFirstTab>(request.tab)) firstTab = desk->take();
  auto opened = viewerapp::openDeskWindow(desk_, request.opts, request.withHome, std::move(firstTab));
  if (!opened) {
    desk_.log(base::format("viewer: cannot open the window: %v", opened.error()));
  } else {
    bool closeAsked;
    {
      // The closer was stored before this read, so a close asked later calls it directly; one
      // asked earlier is found in the flag and repeated below.
      std::lock_guard lock(windowMutex_);
      closeAsked = closeAsked_;
    }
    if (closeAsked) app.windowCloser()();  // asked before the window was there
    runToolkit(app);
  }
  {
    std::lock_guard lock(windowMutex_);
    closed_ = true;
    // Dropped before `app` goes out of scope; a later closeEveryWindow then only sets its flag.
    closeWindows_ = nullptr;
  }
  changed_.notify_all();
  desk_.opener = nullptr;
  if (!opened) desk_.exit(1);
}

void DeskStartupServices::closeEveryWindow() {
  std::function<void()> close;
  {
    std::lock_guard lock(windowMutex_);
    closeAsked_ = true;
    // Copied under the lock and called after it is released, so closing windows can't block on
    // windowMutex_.
    close = closeWindows_;
  }
  if (close) close();
}

std::unique_ptr<windowOpener> DeskStartupServices::makeOpener(gx::App& app) { return std::make_unique<appOpener>(app); }

void DeskStartupServices::runToolkit(gx::App& app) { app.run(); }

}  // namespace viewerapp
