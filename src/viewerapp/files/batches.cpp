// Batches: a selection and a destination folder become the rows of one batch. The destination
// is checked for names that exist there already; when some do, the batch waits in the prompt
// queue for the person's one decision (overwrite, keep both, skip existing), otherwise its items
// are queued at once (batch_trees.cpp walks folders into rows). Runs on tasks started from the
// frame or from drops: it calls the host and the disk.
#include <sys/stat.h>

#include "base/files.h"
#include "transfer/transfer.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/remote_paths.h"
#include "viewerapp/files/unicode_text.h"
#include "viewerapp/session/app.h"

namespace viewerapp {
namespace {

constexpr std::string_view kOpenRemoteFirst = "Open a remote folder first — This PC lists the drives.";
constexpr std::string_view kOpenLocalFirst = "Open a local folder first — This PC lists the drives.";
constexpr std::string_view kNotChecked = "Could not check the destination — nothing was sent. Try again.";
constexpr std::string_view kWholeDrive = "Refusing to upload a whole drive — open it and pick what to send.";

}  // namespace

batchTag Files::newBatch(std::string name) {
  std::lock_guard lock(mu_);
  // The increment happens under the lock, so two tasks starting batches at once get different ids.
  return {++nextBatch_, std::move(name)};
}

void Files::setOverPrompt(pendOverwrite prompt) {
  {
    std::lock_guard lock(mu_);
    overPrompt_.push_back(std::move(prompt));
  }
  // Called with mu_ released, so a redraw that goes on to takeOverPrompt does not find the lock
  // held here.
  app_.invalidate();
}

// Hands out prompts in the order they were queued. The prompt leaves the queue, so the caller
// holds the batch from then on and must pass it to resolveOverwrite for anything to be sent.
std::optional<pendOverwrite> Files::takeOverPrompt() {
  std::lock_guard lock(mu_);
  if (overPrompt_.empty()) return std::nullopt;
  pendOverwrite oldest = std::move(overPrompt_.front());
  overPrompt_.pop_front();
  return oldest;
}

std::set<std::string> Files::liveUploadDests() {
  std::set<std::string> dests;
  for (const xfer& row : xfers_.unfinishedRows()) {
    // Joined the same way as in dropAlreadyUploading, which compares these paths as plain strings.
    if (row.dir == xferDir::Upload) dests.insert(remoteJoin(row.remoteDir, row.name));
  }
  return dests;
}

void Files::armUploadBatchInto(const std::string& remoteDir, const std::vector<std::string>& localPaths) {
  // Read once: the batch keeps this folder even if the pane moves on while the host is being
  // asked.
  const std::string dir = remoteDir.empty() ? app_.remotePaneSnapshot().path : remoteDir;
  if (dir.empty()) {
    app_.notePane(true, std::string(kOpenRemoteFirst));
    app_.logf("open a remote folder first (can't upload into This PC)");
    return;
  }
  // This listing is the only clash check before the items are queued under their plain names, so a
  // failure refuses the whole batch rather than risk replacing files unasked.
  auto listing = fsx_.fsxReaddir(dir);
  if (!listing) {
    app_.notePane(true, std::string(kNotChecked));
    app_.logf("upload readdir failed, batch refused: %v", listing.error());
    return;
  }
  remoteNames index(remoteSep(dir), *listing);

  std::vector<std::string> paths;
  for (const std::string& path : localPaths) {
    if (transfer::isFSRoot(path)) {
      app_.notePane(false, std::string(kWholeDrive));
      continue;
    }
    if (base::exists(path)) paths.push_back(path);  // one gone meanwhile is left out silently
  }
  // Done before the clash check, so a file still on its way raises no prompt, and a batch left
  // with nothing uses up no id.
  paths = dropAlreadyUploading(paths, dir, liveUploadDests());
  if (paths.empty()) return;

  std::vector<xferConflict> conflicts;
  for (const std::string& path : paths) {
    const std::string name = base::baseName(path);
    auto old = index.get(name);
    struct stat info {};
    // stat follows a link, as uploadTree does, so the size and time shown are those of the file
    // that would be sent.
    if (!old || ::stat(path.c_str(), &info) != 0) continue;
    conflicts.push_back({.Name = name, .IsDir = old->IsDir || S_ISDIR(info.st_mode), .OldSize = old->Size,
                         .NewSize = info.st_size, .OldMtime = old->Mtime, .NewMtime = info.st_mtime});
  }
  // Tagged before the prompt, so rows queued after the decision carry the id given here.
  const batchTag batch = newBatch(paths.size() == 1 ? base::baseName(paths.front()) : "");
  if (!conflicts.empty()) {
    return setOverPrompt({.isUpload = true, .uploads = paths, .remoteDir = dir, .conflicts = std::move(conflicts), .bt = batch});
  }
  // No name clashed, so the plain names stand and no index is needed. A failed item does not stop
  // the ones after it.
  for (const std::string& path : paths) (void)uploadTree(path, dir, base::baseName(path), true, nullptr, batch);
}

void Files::armDownloadBatchInto(const std::string& localDir, const std::vector<wire::DirEntry>& entries) {
  std::string dir = localDir;
  if (dir.empty()) {
    std::lock_guard lock(mu_);
    // The scope gives mu_ back before newBatch locks it again and before the disk is touched.
    dir = local_.path;
  }
  const std::string remoteDir = app_.remotePaneSnapshot().path;
  if (dir.empty()) {
    app_.notePane(false, std::string(kOpenLocalFirst));
    app_.logf("choose a local folder first (can't save into This PC)");
    return;
  }
  std::vector<xferConflict> conflicts;
  for (const wire::DirEntry& entry : entries) {
    // Cleaned exactly as downloadTreeDepth does it, so the check looks at the name that will be
    // written.
    const std::string name = transfer::SafeBaseName(entry.Name, kDownloadFallbackName);
    struct stat info {};
    // lstat looks at the link itself, so even a link whose target is gone counts as a clash.
    if (::lstat(base::joinPath(dir, name).c_str(), &info) != 0) continue;
    conflicts.push_back({.Name = name, .IsDir = entry.IsDir || S_ISDIR(info.st_mode), .OldSize = info.st_size,
                         .NewSize = entry.Size, .OldMtime = info.st_mtime, .NewMtime = entry.Mtime});
  }
  const batchTag batch =
      newBatch(entries.size() == 1 ? transfer::SafeBaseName(entries.front().Name, kDownloadFallbackName) : "");
  if (!conflicts.empty()) {
    return setOverPrompt({.isUpload = false, .downloads = entries, .localDir = dir, .remoteDir = remoteDir,
                          .conflicts = std::move(conflicts), .bt = batch});
  }
  for (const wire::DirEntry& entry : entries) (void)downloadTreeDepth(remoteDir, dir, true, 0, entry, batch);
  // Called once, after every item of the batch has been through the loop.
  xfers_.downloadBatchQueued(dir);
}

void Files::resolveOverwrite(const pendOverwrite& prompt, overwriteChoice choice) {
  // Skip existing also uses plain names, because the items that clashed are left out below.
  const bool plain = choice != overwriteChoice::KeepBoth;
  if (!prompt.isUpload) {
    // Matched with exact case: the clashes were recorded under their cleaned names, and the loop
    // cleans each entry's name the same way before looking it up.
    const std::set<std::string> skip =
        choice == overwriteChoice::SkipExisting ? conflictSkipSet(prompt.conflicts, false) : std::set<std::string>{};
    for (const wire::DirEntry& entry : prompt.downloads) {
      if (skip.contains(transfer::SafeBaseName(entry.Name, kDownloadFallbackName))) continue;
      (void)downloadTreeDepth(prompt.remoteDir, prompt.localDir, plain, 0, entry, prompt.bt);
    }
    xfers_.downloadBatchQueued(prompt.localDir);
    return;
  }
  // Follows the rule of the index that found the clashes: on a "\" host "Report.TXT" may have
  // clashed with "report.txt", so both the set and the look-up use lower case.
  const bool fold = remoteSep(prompt.remoteDir) == '\\';
  const std::set<std::string> skip =
      choice == overwriteChoice::SkipExisting ? conflictSkipSet(prompt.conflicts, fold) : std::set<std::string>{};
  // Filled for Keep both only; the other choices pass a null index and keep the plain names.
  std::optional<remoteNames> fresh;
  if (choice == overwriteChoice::KeepBoth) {
    // Other uploads may have landed meanwhile: the free names come from the folder as it is now.
    auto listing = fsx_.fsxReaddir(prompt.remoteDir);
    if (!listing) {
      app_.notePane(true, std::string(kNotChecked));
      app_.logf("keep-both readdir failed, batch refused: %v", listing.error());
      return;
    }
    // One index serves the whole loop, so a name given to one upload is taken for the next.
    fresh.emplace(remoteSep(prompt.remoteDir), *listing);
  }
  for (const std::string& path : prompt.uploads) {
    const std::string name = base::baseName(path);
    if (skip.contains(fold ? unicode::lowerCase(name) : name)) continue;
    (void)uploadTree(path, prompt.remoteDir, name, plain, fresh ? &*fresh : nullptr, prompt.bt);
  }
}

}  // namespace viewerapp
