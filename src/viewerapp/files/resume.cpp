// The interrupted-transfer store as the session uses it: after every row change the session's
// unfinished rows are handed to the process's saver (xfer_saver.h), which copies them when it
// writes; when the host accepts a session with nothing in its list, the rows saved for this host
// are offered once, and the person resumes them (queued again, continuing where they stopped) or
// discards them.
#include <chrono>

#include "base/files.h"
#include "viewerapp/files/files.h"
#include "viewerapp/session/app.h"

namespace viewerapp {
namespace {

bool unfinished(xferState state) {
  return state == xferState::Queued || state == xferState::Active || state == xferState::Verifying;
}

int64_t unixNow(base::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::seconds>(clock.wallNow().time_since_epoch()).count();
}

}  // namespace

std::vector<persistedXfer> Files::unfinishedForSave(const std::string& host) {
  const int64_t now = unixNow(app_.clock());
  std::vector<persistedXfer> rows;
  for (const xfer& row : xfers_.unfinishedRows()) {
    rows.push_back({.Host = host, .Dir = static_cast<int>(row.dir), .Name = row.name, .LocalPath = row.localPath,
                    .RemoteDir = row.remoteDir, .Size = row.size, .Overwrite = row.overwrite,
                    .RemoteMtime = row.remoteMtime, .SavedAt = now});
  }
  return rows;
}

base::Status Files::persistXfers() {
  const std::string host = app_.host();
  if (host.empty()) return base::ok();
  // The rows are copied when the saver writes, at most once per its gap, not at every change.
  saver_.saveFrom(host, [weak = app_.weak_from_this(), this, host]() -> std::optional<std::vector<persistedXfer>> {
    auto app = weak.lock();
    if (!app || app->host() != host) return std::nullopt;  // gone, or turned to another target
    return unfinishedForSave(host);
  });
  return base::ok();
}

void Files::offerResume() {
  const std::string host = app_.host();
  {
    std::lock_guard lock(mu_);
    if (resumeAsked_ || host.empty()) return;
  }
  for (const xferView& row : xfers_.views()) {
    if (unfinished(row.state)) return;  // the next acceptance looks again
  }
  {
    std::lock_guard lock(mu_);
    if (std::exchange(resumeAsked_, true)) return;
  }
  std::vector<persistedXfer> offer;
  for (persistedXfer& row : saver_.loadPruned()) {
    if (row.Host == host) offer.push_back(std::move(row));
  }
  if (offer.empty()) return;
  const size_t count = offer.size();
  {
    std::lock_guard lock(mu_);
    resumePrompt_ = std::move(offer);
  }
  app_.logf("%d interrupted transfer(s) from a previous session can be resumed", count);
  app_.invalidate();
}

bool Files::hasResumePrompt() const {
  std::lock_guard lock(mu_);
  return !resumePrompt_.empty();
}

std::vector<persistedXfer> Files::resumePrompt() const {
  std::lock_guard lock(mu_);
  return resumePrompt_;
}

void Files::resumeFromPrompt() {
  std::vector<persistedXfer> offer;
  {
    std::lock_guard lock(mu_);
    offer.swap(resumePrompt_);
  }
  const batchTag batch = newBatch("resumed");
  int queued = 0;
  for (const persistedXfer& saved : offer) {
    const auto dir = saved.Dir == 1 ? xferDir::Download : xferDir::Upload;
    if (dir == xferDir::Download && !base::isDirectory(base::dirName(saved.LocalPath))) {
      app_.logf("resume skipped %s — local folder is gone", saved.Name);
      continue;
    }
    if (dir == xferDir::Upload && (!base::exists(saved.LocalPath) || base::isDirectory(saved.LocalPath))) {
      app_.logf("resume skipped %s — local source is gone", saved.Name);
      continue;
    }
    xfer row;
    row.dir = dir;
    row.batch = static_cast<int>(batch.id);
    row.batchName = batch.name;
    row.name = saved.Name;
    row.localPath = saved.LocalPath;
    row.remoteDir = saved.RemoteDir;
    row.size = saved.Size;
    row.overwrite = saved.Overwrite;
    row.remoteMtime = saved.RemoteMtime;
    row.resumable = true;
    xfers_.restoreRow(std::move(row));
    ++queued;
  }
  app_.logf("resuming %d interrupted transfer(s)", queued);
  (void)persistXfers();
  xfers_.wake();
  app_.invalidate();
}

void Files::discardResume() {
  {
    std::lock_guard lock(mu_);
    resumePrompt_.clear();
  }
  saver_.save(app_.host(), {});
  app_.logf("discarded the saved interrupted transfers");
  app_.invalidate();
}

}  // namespace viewerapp
