/*
 * Passes task start and theme loading on to shared helpers, and makes the window a one-way latch:
 * openDeskWindow logs and sets windowDone_, which releases runMainLoop on the main thread.
 */
#include "viewerapp/session/do_nothing_startup_services.h"

#include "base/stdlog.h"
#include "base/task.h"
#include "viewerapp/kit/palette.h"

namespace viewerapp {

base::Status DoNothingStartupServices::startTask(std::string name, std::function<void()> body) {
  return base::go(std::move(name), std::move(body));
}

void DoNothingStartupServices::loadTheme(const std::function<std::optional<int>()>& legacyFallback) {
  loadViewerTheme(legacyFallback);
}

std::shared_ptr<FirstTab> DoNothingStartupServices::newTab(const std::string&, int, bool) {
  base::logf("viewer: session tabs are not available in this build; the command-line target is not opened");
  return nullptr;
}

void DoNothingStartupServices::openDeskWindow(const StartOpts&, bool withHome, const std::shared_ptr<FirstTab>& tab) {
  base::logf("viewer: no desk window in this build yet (home %v, first tab %v)", withHome, tab != nullptr);
  std::lock_guard lock(mutex_);
  windowDone_ = true;
  windowClosed_.notify_all();
}

void DoNothingStartupServices::runMainLoop() {
  std::unique_lock lock(mutex_);
  // The predicate covers both orders: if openDeskWindow ran first, its notification is already
  // gone, but windowDone_ is true and the wait returns at once.
  windowClosed_.wait(lock, [this] { return windowDone_; });
}

}  // namespace viewerapp
