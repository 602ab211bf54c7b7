// Browsing the two panes: the local pane lists a folder of this computer here and now; the
// remote pane asks the host (kFsList) and its answer is applied in remote_pane.cpp. A
// remote request that stays unanswered for fileTimings::listingWatchdog tells the pane so. Going
// up lists the folder above, as the listing named it.
#include "base/files.h"
#include "base/task.h"
#include "transfer/transfer.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/peer_listing.h"
#include "viewerapp/session/app.h"
#include "wire/message_kinds.h"

namespace viewerapp {
namespace {

constexpr std::string_view kNotConnected = "Not connected.";
constexpr std::string_view kNoListing = "No response from the host (still connected?).";

}  // namespace

void Files::localBrowse(const std::string& dir, const std::string& child) {
  const std::string path = child.empty() ? dir : base::joinPath(dir, child);
  transfer::dirListing listed = transfer::ListDir(path);
  const bool listedFolder = listed.entries.has_value() && !listed.path.empty();
  {
    std::lock_guard lock(mu_);
    local_.path = listed.path;
    local_.note.clear();
    local_.parent = listed.path.empty() || transfer::isFSRoot(listed.path) ? "" : transfer::parentDir(listed.path);
    if (listed.entries) {
      local_.entries = std::move(*listed.entries);
      local_.err.clear();
    } else {
      local_.entries.clear();
      local_.err = listed.entries.error().text();  // the folder stays the one asked for
    }
    ++local_.listVer;
  }
  if (listedFolder) {
    app_.setLocalPathPref(listed.path);
    app_.savePrefs();  // on a task of its own
  }
  app_.invalidate();
}

void Files::remoteBrowse(const std::string& path, const std::string& child) {
  const remoteListing request = beginRemoteListing();
  if (!request.link) return failRemoteListing(std::string(kNotConnected));

  wire::Msg list;
  list.Kind = wire::kind::kFsList;
  list.Path = path;
  list.Name = child;
  list.ID = request.id;
  if (auto sent = request.link->sendCtrl(list); !sent) app_.quietf("fs: listing request not sent: %v", sent.error());

  // The watchdog, on the scheduler's thread: it holds the session weakly (the session owns this
  // object, so while it holds the session this object lives), sets the pane's fields and asks
  // for a redraw; its log line is written on a task.
  const base::Duration limit = timings_.listingWatchdog;
  app_.scheduler().runAfter(limit, [this, weak = app_.weak_from_this(), id = request.id, listVer = request.listVer,
                                    limit] {
    auto app = weak.lock();
    if (!app || !remoteListingUnanswered(id, listVer, std::string(kNoListing))) return;
    app->invalidate();
    auto say = [app, limit] { app->quietf("fs: no listing after %s — the pane says so", limit); };
    if (!base::go("listing-watchdog", say)) say();  // no task to spare: said here instead
  });
}

void Files::localUp() {
  std::string parent;
  {
    std::lock_guard lock(mu_);
    if (local_.path.empty()) return;  // the drive list: nothing above it
    parent = local_.parent;
  }
  localBrowse(parent, "");
}

void Files::remoteUp() {
  auto [path, parent] = remoteFolder();
  if (path.empty()) return;  // the host's drive list: nothing above it
  remoteBrowse(parent, "");
}

void Files::setLocalNote(std::string text) {
  std::lock_guard lock(mu_);
  local_.note = shownNote(text);  // notes quote the host's names and reasons
}

filesView Files::view() {
  std::lock_guard lock(mu_);
  return {local_, remote_};
}

}  // namespace viewerapp
