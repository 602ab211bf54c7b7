// The fields of a session that its window and the file panes write directly: the pane notes, the
// local pane's folder and the window size kept in the preferences.
#include "viewerapp/files/peer_listing.h"
#include "viewerapp/session/app.h"

namespace viewerapp {

void App::notePane(bool remote, std::string text) {
  text = shownNote(text);  // notes quote the host's names and reasons
  if (!remote) {
    files_->setLocalNote(std::move(text));  // the local pane is the files object's
  } else {
    std::lock_guard lock(mu);
    remote_.note = std::move(text);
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
