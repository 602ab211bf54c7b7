// The fields of a session that its window writes directly: the pane notes and the window size
// kept in the preferences.
#include "viewerapp/session/app.h"

namespace viewerapp {

void App::notePane(bool remote, std::string text) {
  {
    std::lock_guard lock(mu);
    (remote ? remote_.note : remote_.localNote) = std::move(text);
  }
  invalidate();
}

void App::setWinSize(int widthDp, int heightDp) {
  std::lock_guard lock(mu);
  prefs_.winW = widthDp;
  prefs_.winH = heightDp;
}

}  // namespace viewerapp
