// One item of a batch with everything below it: an upload walks the local folder depth first
// and makes each folder on the host before queueing its files; a download lists each remote
// folder and makes it here. Only the top item of a Keep both batch takes a free name; inside a
// folder every file keeps its own and overwrites. Names from the host are cut to their last
// element before they name anything here.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/files.h"
#include "base/format.h"
#include "base/syserror.h"
#include "transfer/transfer.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/pane_names.h"
#include "viewerapp/files/peer_listing.h"
#include "viewerapp/files/remote_paths.h"
#include "viewerapp/session/app.h"

namespace viewerapp {
namespace {

// The names in a local folder; nullopt when it cannot be read.
std::optional<std::vector<std::string>> namesIn(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

// The walk below a folder being uploaded: each folder made on the host, each file queued.
struct Files::uploadWalk {
  Files& files;
  const batchTag& batch;
  int queued = 0;
  int skipped = 0;

  void folder(const std::string& localDir, const std::string& remoteDir, int depth) {
    auto names = files.readFolder_ ? files.readFolder_(localDir) : namesIn(localDir);
    if (names) std::sort(names->begin(), names->end());
    if (!names || depth > kMaxUploadDepth) {
      ++skipped;  // unreadable: its contents are not walked (the folder itself was made)
      return;
    }
    for (const std::string& name : *names) {
      const std::string path = base::joinPath(localDir, name);
      struct stat info {};
      // A name that would be a path on the host, a link, or a device or pipe: not sent.
      if (!isSingleName(name, NameSide::Remote) || ::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode) ||
          !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))) {
        ++skipped;
        continue;
      }
      const std::string remotePath = remoteJoin(remoteDir, name);
      if (S_ISDIR(info.st_mode)) {
        (void)files.fsx_.fsxMkdir(remotePath);  // one that exists is merged into
        folder(path, remotePath, depth + 1);
        continue;
      }
      if (files.xfers_.enqueueUpload(path, remoteDir, name, true, static_cast<int>(batch.id), batch.name)) {
        ++queued;
      } else {
        ++skipped;
      }
    }
  }
};

base::Result<Files::treeCount> Files::uploadTree(const std::string& localPath, const std::string& remoteDir,
                                                 std::string name, bool plain, remoteNames* index,
                                                 const batchTag& batch) {
  struct stat info {};
  if (::stat(localPath.c_str(), &info) != 0) {
    const base::Error error = base::errnoError("stat " + localPath, errno);
    app_.logf("upload: %v", error);
    return base::fail(error);
  }
  if (!plain) name = uniqueRemoteName(index, name);
  if (!S_ISDIR(info.st_mode)) {
    ZVN_TRY(auto row, xfers_.enqueueUpload(localPath, remoteDir, name, true, static_cast<int>(batch.id), batch.name));
    (void)row;
    return treeCount{.files = 1};
  }
  const std::string top = remoteJoin(remoteDir, name);
  if (auto made = fsx_.fsxMkdir(top); !made) {
    auto there = fsx_.fsxStatTimed(top);
    if (!there || !there->exists || !there->isDir) {
      app_.notePane(true, name + ": could not create the folder — " + made.error().text());
      app_.logf("upload folder %s: mkdir: %v", name, made.error());
      return base::fail(made.error());
    }
  }
  uploadWalk walk{*this, batch};
  walk.folder(localPath, top, 0);
  app_.logf("uploading folder %s (%d file(s))…", name, walk.queued);
  if (walk.skipped > 0) {
    app_.notePane(false, base::format("%s: %d item(s) skipped (unreadable or a symlink).", name, walk.skipped));
  }
  return treeCount{.files = walk.queued, .skipped = walk.skipped};
}

base::Status Files::downloadTreeDepth(const std::string& remoteDir, const std::string& localDir, bool plain,
                                      int depth, const wire::DirEntry& entry, const batchTag& batch) {
  const std::string name = transfer::SafeBaseName(entry.Name, kDownloadFallbackName);
  if (depth > kMaxDownloadDepth) {
    app_.logf("download: folder nesting too deep at %s — stopping", shownName(entry.Name));
    // The row is where the person looks for what became of the batch.
    xfers_.addFailedDownload(remoteDir, name, base::joinPath(localDir, name), static_cast<int>(batch.id), batch.name,
                             base::format(kTooDeepRowText, kMaxDownloadDepth));
    return base::fail(shownName(entry.Name) + ": folder nesting too deep");
  }
  if (entry.IsDir) {
    const std::string target = plain ? base::joinPath(localDir, name) : uniqueLocalDir(localDir, name);
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
      // A link (or a file) where the folder goes: what lies beyond is not ours to fill.
      const base::Error error(base::format("%s: not a folder here (a link or a file) — not downloaded into", target));
      app_.logf("download: %v", error);
      return base::fail(error);
    }
    if (auto made = base::makeDirs(target, 0755); !made) {
      app_.logf("download: %v", made.error());
      return base::fail(made.error());
    }
    const std::string remoteFolder = remoteJoin(remoteDir, name);
    auto children = fsx_.fsxReaddir(remoteFolder);
    if (!children) {
      app_.notePane(false, shownName(name) + ": could not list this remote folder — its contents were not downloaded.");
      app_.logf("download folder %s: %v", name, children.error());
      return base::fail(children.error());
    }
    for (const wire::DirEntry& child : *children) {
      ZVN_TRY_VOID(downloadTreeDepth(remoteFolder, target, true, depth + 1, child, batch));
    }
    return base::ok();
  }
  std::string local = base::joinPath(localDir, name);
  if (!plain) {
    ZVN_TRY(local, uniqueLocalPath(localDir, name));
  }
  (void)xfers_.enqueueDownload(remoteDir, name, local, entry.Size, static_cast<int>(batch.id), batch.name);
  return base::ok();
}

}  // namespace viewerapp
