// The tab operations of a desk window: selecting, adding, showing the home page, finding and
// opening a target's tab, binding a tab to the window, closing, the requests a session raises
// inside its frame, and adopting tabs handed back by detached windows.
#include "viewerapp/screen/screen_input.h"
#include "viewerapp/session/device_target.h"
#include "viewerapp/session/zvn_target.h"
#include "viewerapp/window/desk_process.h"
#include "viewerapp/window/desk_window.h"

namespace viewerapp {

int deskWindow::indexOf(const tab* t) const {
  for (size_t i = 0; i < tabs.size(); ++i) {
    if (tabs[i].get() == t) return int(i);
  }
  return -1;
}

void deskWindow::themeTab(tab& t) { t.ui->setTheme(env.theme->Current()); }

void deskWindow::releaseShown() {
  if (active < 0 || active >= int(tabs.size())) return;
  tab& shown = *tabs[size_t(active)];
  shown.app->setScreenVisible(false);
  resetScreenInput(*shown.ui, shown.app.get());
}

std::unique_ptr<tab> deskWindow::removeTab(int index) {
  std::unique_ptr<tab> removed = std::move(tabs[size_t(index)]);
  tabs.erase(tabs.begin() + index);
  // Requests naming the tab must not match a later tab at the same address.
  if (closeTabReq == removed.get()) closeTabReq = nullptr;
  if (focusReqTab == removed.get()) focusReqTab = nullptr;
  if (index < active) --active;
  if (active >= int(tabs.size())) active = int(tabs.size()) - 1;
  if (active < 0) active = 0;
  return removed;
}

void deskWindow::setActive(int index) {
  if (index < 0 || index >= int(tabs.size())) return;
  if (!homeActive) {
    if (index == active) return;
    releaseShown();
  }
  homeActive = false;
  active = index;
  tab& t = *tabs[size_t(index)];
  resetScreenInput(*t.ui, t.app.get());
  if (home) themeTab(t);
}

void deskWindow::addTab() {
  std::unique_ptr<tab> t = env.newTab("", 0, control);
  bindZVNTab(*t);
  themeTab(*t);
  tabs.push_back(std::move(t));
  setActive(int(tabs.size()) - 1);
}

void deskWindow::showHome() {
  if (!home || homeActive) return;
  releaseShown();
  homeActive = true;
  setZVNHomeTheme(env.theme->Current(), *env.theme);
  invalidate();
}

std::pair<bool, bool> deskWindow::focusExisting(const std::string& target) {
  const auto [host, port] = splitZVNTarget(target);
  const std::string key = liveTargetKey(host, port);
  if (key.empty()) return {false, false};
  for (size_t i = 0; i < tabs.size(); ++i) {
    if (tabs[i]->app->liveKeyOf() != key) continue;
    setActive(int(i));
    invalidate();
    return {true, false};
  }
  return {false, env.registry->targetIsLive(key)};
}

void deskWindow::openSession(const std::string& target, const std::string& key) {
  const auto [found, elsewhere] = focusExisting(target);
  if (found) return;
  if (elsewhere) {
    if (home) home->connectErr = kOpenElsewhereText;
    return;
  }
  const auto [host, port] = splitZVNTarget(target);
  // A target without a port (a bare IPv6 literal) is the default port's, not the port some earlier
  // session left in the preferences.
  std::unique_ptr<tab> t = env.newTab(host, port > 0 ? port : kDefaultHostPort, control);
  bindZVNTab(*t);
  themeTab(*t);
  // The tab's own key for its own target; the key store keeps it once it keys a link.
  t->app->useKey(key);
  std::shared_ptr<App> session = t->app;
  tabs.push_back(std::move(t));
  setActive(int(tabs.size()) - 1);
  if (auto started = env.go("connect", [session] { session->connect(); }); !started)
    session->logf("connect: not started — %v", started.error());
}

void deskWindow::bindZVNTab(tab& t) {
  t.app->setInvalidate([redraw = w->invalidator()] { redraw(); });
  if (!home) {
    t.ui->zvnCloseSession = nullptr;
    t.ui->zvnFocusExisting = nullptr;
    return;
  }
  std::weak_ptr<deskWindow> weak = weak_from_this();
  tab* self = &t;
  t.ui->zvnCloseSession = [weak, self] {
    if (auto desk = weak.lock()) {
      desk->closeTabReq = self;
      desk->invalidate();
    }
  };
  t.ui->zvnFocusExisting = [weak, self](const std::string& host, int port) {
    auto desk = weak.lock();
    if (!desk) return false;
    const std::string key = liveTargetKey(host, port);
    if (key.empty() || key == self->app->liveKeyOf()) return false;
    for (auto& other : desk->tabs) {
      if (other.get() == self || other->app->liveKeyOf() != key) continue;
      desk->focusReqTab = other.get();
      desk->invalidate();
      return true;
    }
    if (desk->env.registry->targetIsLive(key)) {
      self->app->setState(kStateError, kOpenElsewhereText);
      return true;
    }
    return false;
  };
}

void deskWindow::closeTab(int index) {
  if (index < 0 || index >= int(tabs.size())) return;
  std::shared_ptr<App> session = tabs[size_t(index)]->app;
  session->releaseLive();
  // A tab that closes must not leave its session up, nor its tunnels listening on this machine
  // for nobody: without a task, end both here.
  auto end = [session] {
    session->disconnect();
    for (const tunnelInfo& tunnel : session->tunnelSnapshot()) session->removeTunnel(tunnel.localPort);
  };
  if (!env.go("disconnect", end)) end();
  if (tabs.size() > 1) {
    removeTab(index);
    return;
  }
  if (home) {
    removeTab(index);
    active = 0;
    homeActive = true;
    return;
  }
  // A window without a home page never runs out of tabs by closing one.
  std::unique_ptr<tab> fresh = env.newTab("", 0, control);
  bindZVNTab(*fresh);
  themeTab(*fresh);
  removeTab(index);
  tabs.push_back(std::move(fresh));
  active = 0;
}

void deskWindow::applyPendingFocus() {
  tab* wanted = focusReqTab;
  focusReqTab = nullptr;
  if (const int index = indexOf(wanted); wanted != nullptr && index >= 0) setActive(index);
}

void deskWindow::applyPendingSessionClose() {
  tab* wanted = closeTabReq;
  closeTabReq = nullptr;
  if (const int index = indexOf(wanted); wanted != nullptr && index >= 0) closeTab(index);
}

void deskWindow::adoptPendingTabs() {
  std::vector<std::unique_ptr<tab>> pending = env.process->takePending();
  if (pending.empty()) return;
  if (!homeActive && !tabs.empty()) tabs[size_t(active)]->app->setScreenVisible(false);
  for (auto& t : pending) {
    bindZVNTab(*t);
    resetScreenInput(*t->ui, t->app.get());
    tabs.push_back(std::move(t));
  }
  active = int(tabs.size()) - 1;
}

}  // namespace viewerapp
