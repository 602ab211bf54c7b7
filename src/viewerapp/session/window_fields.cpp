// The fields of a session that its window and the file panes write directly: the pane notes
// (passed on to the files object, which keeps both panes), the local pane's folder and the
// window size kept in the preferences.
#include "viewerapp/session/app.h"

namespace viewerapp {

void App::notePane(bool remote, std::string text) {
  // Both panes are the files object's, which cuts the note to what a pane shows.
  if (remote) {
    files_->setRemoteNote(std::move(text));
  } else {
    files_->setLocalNote(std::move(text));
  }
  invalidate();
}

void App::setLocalPathPref(std::string path) {
  std::lock_guard lock(mu);
  prefs_.localPath = std::move(path);
}

void App::setWinSize(int widthDp, int heightDp) {
  std::lock_guard lock(mu);
  prefs_.winW = widthDp;
  prefs_.winH = heightDp;
}

}  // namespace viewerapp
