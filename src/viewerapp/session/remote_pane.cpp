// The remote pane's requests as App keeps them: a new request, one that could not be sent, and
// the verdict of its watchdog; the completions of the remote path editor. The files object sends
// the requests and runs the watchdog; the dispatch applies the listings (dispatch_files.cpp).
#include "viewerapp/session/app.h"

namespace viewerapp {

remotePane App::remotePaneSnapshot() const {
  std::lock_guard lock(mu);
  return remote_;
}

App::remoteListing App::beginRemoteListing() {
  remoteListing out;
  {
    std::lock_guard lock(mu);
    remote_.pending = true;
    remote_.err.clear();
    remote_.note.clear();
    out.id = ++remote_.remoteSeq;
    out.listVer = remote_.listVer;
    out.link = link_.cli;
  }
  invalidate();
  return out;
}

void App::failRemoteListing(std::string error) {
  {
    std::lock_guard lock(mu);
    remote_.pending = false;
    remote_.err = std::move(error);
  }
  invalidate();
}

bool App::remoteListingUnanswered(int64_t id, int64_t listVer, std::string error) {
  std::lock_guard lock(mu);
  // A newer request, an applied listing, an error or a note each silence the watchdog.
  if (remote_.remoteSeq != id || remote_.listVer != listVer || !remote_.err.empty() || !remote_.note.empty()) return false;
  remote_.pending = false;
  remote_.err = std::move(error);
  return true;
}

std::pair<std::string, std::string> App::remoteFolder() const {
  std::lock_guard lock(mu);
  return {remote_.path, remote_.parent};
}

int64_t App::beginRemoteSuggest() {
  std::lock_guard lock(mu);
  return ++remote_.remoteSugSeq;
}

void App::setRemoteSug(int64_t seq, std::vector<std::string> list) {
  {
    std::lock_guard lock(mu);
    // A slower, older request never overwrites a newer one.
    if (seq == remote_.remoteSugSeq) remote_.sug = std::move(list);
  }
  invalidate();
}

}  // namespace viewerapp
