#include "viewerapp/window/desk_startup_services.h"

#include "base/format.h"
#include "viewerapp/window/app_opener.h"
#include "winplace/winplace.h"
#include "viewerapp/window/open_desk_window.h"

namespace viewerapp {

std::unique_ptr<tab> DeskFirstTab::take() {
  std::lock_guard lock(mutex_);
  return std::move(tab_);
}

std::shared_ptr<FirstTab> DeskStartupServices::newTab(const std::string& host, int port, bool control) {
  auto made = std::dynamic_pointer_cast<SessionFirstTab>(SessionStartupServices::newTab(host, port, control));
  if (!made) return nullptr;
  return std::make_shared<DeskFirstTab>(newTabFor(made->app()));
}

void DeskStartupServices::connect(const std::shared_ptr<FirstTab>& first) {
  if (auto desk = std::dynamic_pointer_cast<DeskFirstTab>(first)) desk->app()->connect();
}

void DeskStartupServices::resetWindowGeometry() { desk_.geometry->reset(); }

void DeskStartupServices::openDeskWindow(const StartOpts& opts, bool withHome, const std::shared_ptr<FirstTab>& first) {
  std::unique_lock lock(mutex_);
  request_ = windowRequest{opts, withHome, first};
  changed_.notify_all();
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
    std::lock_guard lock(mutex_);
    closeWindows_ = app.windowCloser();
  }
  std::unique_ptr<windowOpener> opener = makeOpener(app);
  desk_.opener = opener.get();
  windowRequest request;
  {
    std::unique_lock lock(mutex_);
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
      std::lock_guard lock(mutex_);
      closeAsked = closeAsked_;
    }
    if (closeAsked) app.windowCloser()();  // asked before the window was there
    runToolkit(app);
  }
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    closeWindows_ = nullptr;
  }
  changed_.notify_all();
  desk_.opener = nullptr;
  if (!opened) desk_.exit(1);
}

void DeskStartupServices::closeEveryWindow() {
  std::function<void()> close;
  {
    std::lock_guard lock(mutex_);
    closeAsked_ = true;
    close = closeWindows_;
  }
  if (close) close();
}

}  // namespace viewerapp

namespace viewerapp {

std::unique_ptr<windowOpener> DeskStartupServices::makeOpener(gx::App& app) { return std::make_unique<appOpener>(app); }

void DeskStartupServices::runToolkit(gx::App& app) { app.run(); }

}  // namespace viewerapp
