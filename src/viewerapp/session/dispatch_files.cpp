// The remote pane's answers from the host: a listing ("fs-listing") and an error ("fs-error").
// The transfers, the remote file calls and the drive are the files subsystem's (FileServices).
#include "dbg/redact.h"
#include "viewerapp/files/peer_listing.h"
#include "viewerapp/files/remote_paths.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {

// The text a refused download ends with.
const base::Error kNotAcceptedYet{"the remote machine has not accepted the session yet"};

// `entries` are shownEntries of the listing's: all but those with a negative size, which the
// pane's note then names.
bool applyRemoteListing(remotePane& pane, const wire::Msg& msg, dirListing entries) {
  // A numbered listing must answer the latest request; an unnumbered one is taken while a
  // listing is pending or when it refreshes the folder shown.
  const bool current = msg.ID != 0 ? msg.ID == pane.remoteSeq : pane.pending || msg.Path == pane.path;
  if (!current) return false;
  ++pane.listVer;
  pane.pending = false;
  if (std::string refused = listingRefusal(msg); !refused.empty()) {
    // Nothing of it is shown: the pane stays on its folder and says why it is empty.
    pane.entries.clear();
    pane.err = std::move(refused);
    return true;
  }
  pane.path = msg.Path;
  pane.parent = msg.Parent;
  if (!msg.Error.empty() && msg.Parent.empty() && !msg.Path.empty()) pane.parent = parentOfRemotePath(msg.Path);
  // Entries left out are said (only a host that misbehaves leaves any out); a listing that
  // leaves nothing out keeps a note already there.
  if (entries.size() != msg.Entries.size()) pane.note = leftOutNote(msg.Entries);
  pane.entries = std::move(entries);
  pane.err = shownHostWords(msg.Error);
  return true;
}

void App::onListing(const wire::Msg& msg) {
  // Copied before the lock is taken: a listing of a million entries would hold up every frame.
  dirListing entries(shownEntries(msg.Entries));
  bool remembered = false;
  {
    std::lock_guard lock(mu);
    if (!applyRemoteListing(remote_, msg, std::move(entries))) return;
    if (remote_.err.empty() && msg.Error.empty() && !msg.Path.empty())
      remembered = rememberRemoteFolder(prefs_.remotePaths, splitZVNTarget(host_).first, msg.Path);
  }
  if (remembered) savePrefs();
  invalidate();
}

void App::onFsError(const wire::Msg& msg) {
  const bool refused = msg.Reason == "not-accepted";
  const std::string words = shownHostWords(msg.Error);
  const std::string note = shownNote(msg.Name.empty() ? words : shownName(msg.Name) + ": " + words);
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
