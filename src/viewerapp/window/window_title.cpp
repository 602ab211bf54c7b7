// The window's title follows what it shows: the home, or the active session tab and the machine
// that tab is connected to. The task bar, the window switcher and screen readers name the window
// by it.
#include "uitext/uitext.h"
#include "viewerapp/window/desk_window.h"

namespace viewerapp {

std::string deskWindow::wantedTitle() const {
  std::string title = std::string(kProductTitle) + kTitleSeparator;
  if (homeActive || tabs.empty() || active < 0 || active >= int(tabs.size())) {
    return title + std::string(uitext::T(kMainTitleSuffix));
  }
  return title + std::string(uitext::T(tabs[size_t(active)]->title()));
}

void deskWindow::applyTitle() {
  if (w == nullptr) return;
  std::string title = wantedTitle();
  if (title == shownTitle_) return;
  w->setTitle(title);
  shownTitle_ = std::move(title);
}

}  // namespace viewerapp
