// The remote pane as the files object keeps it: a new request, one that could not be sent, the
// verdict of its watchdog; the host's answers, a listing (kFsListing) and an error (kFsError),
// which the session forwards; the pane's note; the completions of the remote path editor. The
// requests are sent and watched in panes.cpp.
#include "base/text.h"
#include "dbg/redact.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/peer_listing.h"
#include "viewerapp/files/remote_paths.h"
#include "viewerapp/session/app.h"

namespace viewerapp {

const base::Error kNotAcceptedYet{"the remote machine has not accepted the session yet"};

// `entries` are shownEntries of the listing's: all but those with a negative size, which the
// pane's note then names.
bool applyRemoteListing(remotePane& pane, const wire::Msg& msg, dirListing entries) {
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

// [SECTION] Requests

Files::remoteListing Files::beginRemoteListing() {
  remoteListing out;
  out.link = app_.currentLink();
  {
    std::lock_guard lock(mu_);
    remote_.pending = true;
    remote_.err.clear();
    remote_.note.clear();
    out.id = ++remote_.remoteSeq;
    out.listVer = remote_.listVer;
  }
  app_.invalidate();
  return out;
}

void Files::failRemoteListing(std::string error) {
  {
    std::lock_guard lock(mu_);
    remote_.pending = false;
    remote_.err = std::move(error);
  }
  app_.invalidate();
}

bool Files::remoteListingUnanswered(int64_t id, int64_t listVer, std::string error) {
  std::lock_guard lock(mu_);
  // A newer request, an applied listing, an error or a note each silence the watchdog.
  if (remote_.remoteSeq != id || remote_.listVer != listVer || !remote_.err.empty() || !remote_.note.empty()) return false;
  remote_.pending = false;
  remote_.err = std::move(error);
  return true;
}

void Files::remoteRequestLost() {
  std::lock_guard lock(mu_);
  remote_.pending = false;
}

std::pair<std::string, std::string> Files::remoteFolder() const {
  std::lock_guard lock(mu_);
  return {remote_.path, remote_.parent};
}

// [SECTION] The host's answers

void Files::onListing(const wire::Msg& msg) {
  // Copied before the lock is taken: a listing of a million entries would hold up every frame.
  dirListing entries(shownEntries(msg.Entries));
  bool remember = false;
  {
    std::lock_guard lock(mu_);
    if (!applyRemoteListing(remote_, msg, std::move(entries))) return;
    remember = remote_.err.empty() && msg.Error.empty() && !msg.Path.empty();
  }
  if (remember) app_.rememberHostFolder(msg.Path);
  app_.invalidate();
}

void Files::onFsError(const wire::Msg& msg) {
  const bool refused = msg.Reason == "not-accepted";
  const std::string named = msg.Name.empty() ? "" : shownName(msg.Name) + ": ";
  const std::string note = shownNote(named + shownHostWords(msg.Error));
  {
    std::lock_guard lock(mu_);
    if (!refused) remote_.note = note;
    remote_.pending = false;
  }
  if (xfers_.errorConcernsDownload(msg.Name, msg.Reason))
    xfers_.signalDL(refused ? kNotAcceptedYet : base::Error(msg.Error));
  if (refused) {
    app_.quietf("fs: host refused (%s): %s", msg.Reason, dbg::Redact(msg.Name));
    return app_.invalidate();
  }
  // The pane shows a few lines of the host's words; the log keeps as many as a line of it holds.
  const size_t logRoom = kMaxLogLineBytes - std::string_view("remote: ").size() - named.size();
  app_.logf("remote: %s%s", named, base::shownText(msg.Error, logRoom));
}

// [SECTION] Note and completions

void Files::setRemoteNote(std::string text) {
  std::lock_guard lock(mu_);
  remote_.note = shownNote(text);  // notes quote the host's names and reasons
}

int64_t Files::beginRemoteSuggest() {
  std::lock_guard lock(mu_);
  return ++remote_.remoteSugSeq;
}

void Files::setRemoteSug(int64_t seq, std::vector<std::string> list) {
  {
    std::lock_guard lock(mu_);
    // A slower, older request never overwrites a newer one.
    if (seq == remote_.remoteSugSeq) remote_.sug = std::move(list);
  }
  app_.invalidate();
}

}  // namespace viewerapp
