// The remote pane's answers from the host: a listing ("fs-listing") and an error ("fs-error").
// The transfers, the remote file calls and the drive are the files subsystem's (FileServices).
#include "base/text.h"
#include "dbg/redact.h"
#include "viewerapp/files/remote_paths.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {

// The text a refused download ends with.
const base::Error kNotAcceptedYet{"the remote machine has not accepted the session yet"};

bool applyRemoteListing(remotePane& pane, const wire::Msg& msg) {
  // A numbered listing must answer the latest request; an unnumbered one is taken while a
  // listing is pending or when it refreshes the folder shown.
  const bool current = msg.ID != 0 ? msg.ID == pane.seq : pane.pending || msg.Path == pane.path;
  if (!current) return false;
  pane.path = msg.Path;
  pane.parent = msg.Parent;
  if (!msg.Error.empty() && msg.Parent.empty() && !msg.Path.empty()) pane.parent = parentOfRemotePath(msg.Path);
  pane.entries = msg.Entries;
  ++pane.listVer;
  pane.err = msg.Error;
  pane.pending = false;
  return true;
}

void App::onListing(const wire::Msg& msg) {
  bool remembered = false;
  {
    std::lock_guard lock(mu);
    if (!applyRemoteListing(remote_, msg)) return;
    if (msg.Error.empty() && !msg.Path.empty()) {
      prefs_.remotePaths[splitZVNTarget(host_).first] = msg.Path;
      remembered = true;
    }
  }
  if (remembered) savePrefs();
  invalidate();
}

void App::onFsError(const wire::Msg& msg) {
  const bool refused = msg.Reason == "not-accepted";
  const std::string note = base::printableText(msg.Name.empty() ? msg.Error : msg.Name + ": " + msg.Error);
  {
    std::lock_guard lock(mu);
    if (!refused) remote_.note = note;
    remote_.pending = false;
  }
  if (files_->errorConcernsDownload(msg.Name, msg.Reason))
    files_->signalDL(refused ? kNotAcceptedYet : base::Error(msg.Error));
  if (refused) {
    quietf("fs: host refused (%s): %s", msg.Reason, dbg::Redact(msg.Name));
    return invalidate();
  }
  logf("remote: %s", note);
}

}  // namespace viewerapp
