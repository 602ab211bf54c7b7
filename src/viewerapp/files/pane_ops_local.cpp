// New folder, rename and delete in the local pane. Each runs on a task of its own (the window
// starts it once its dialog is confirmed), works on the disk with no lock held, lists the folder
// again when something changed and reports through the session log and the local pane's note.
// At the drive list all three are refused with the pane note.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "base/format.h"
#include "base/syserror.h"
#include "base/text.h"
#include "transfer/transfer.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/pane_names.h"
#include "viewerapp/session/app.h"

namespace viewerapp {
namespace {

constexpr mode_t kNewFolderMode = 0755;

// Renames `from` to `to` inside the open folder, never over an existing entry: a rename onto a
// name in use would silently throw that entry away.
base::Status renameNoReplace(const std::string& dir, const std::string& from, const std::string& to) {
  const std::string source = base::joinPath(dir, from);
  const std::string target = base::joinPath(dir, to);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    return base::fail(base::errnoError(base::format("rename %s %s", source, target), errno));
  return {};
}

}  // namespace

void Files::newLocalFolder(const std::string& dir, const std::string& typed) {
  const std::string name(base::trimSpace(typed));
  if (name.empty()) return;
  if (dir.empty()) return app_.notePane(false, std::string(kThisPCNote));
  if (!isSingleName(name, NameSide::Local)) return app_.notePane(false, notValidNameNote(name));

  const std::string path = base::joinPath(dir, name);
  if (::mkdir(path.c_str(), kNewFolderMode) != 0) {
    app_.logf("new folder: %v", base::errnoError(base::format("mkdir %s", path), errno));
    return;
  }
  app_.logf("created folder %s", name);
  localBrowse(dir, "");
}

void Files::renameLocal(const std::string& dir, const std::string& from, const std::string& typed) {
  const std::string to(base::trimSpace(typed));
  if (to.empty() || to == from) return;
  if (dir.empty()) return app_.notePane(false, std::string(kThisPCNote));
  if (!isSingleName(from, NameSide::Local)) return app_.notePane(false, notValidNameNote(from));
  if (!isSingleName(to, NameSide::Local)) return app_.notePane(false, notValidNameNote(to));

  if (auto renamed = renameNoReplace(dir, from, to); !renamed) {
    app_.logf("rename: %v", renamed.error());
    return;
  }
  app_.logf("renamed %s → %s", from, to);
  localBrowse(dir, "");
}

void Files::deleteLocalItems(const std::string& dir, const std::vector<wire::DirEntry>& entries) {
  if (dir.empty()) return app_.notePane(false, std::string(kThisPCNote));

  const std::string folder = transfer::cleanPath(dir);
  std::string problem;  // the first one; the others are in the session log
  int deleted = 0;
  for (const wire::DirEntry& entry : entries) {
    const std::string& name = entry.Name;
    const std::string path = transfer::cleanPath(base::joinPath(dir, name));
    if (transfer::isFSRoot(path) || path == folder) {
      if (problem.empty()) problem = driveRootNote(name);
      continue;
    }
    if (!isSingleName(name, NameSide::Local)) {
      if (problem.empty()) problem = notValidNameNote(name);
      continue;
    }
    auto removed = removeLocalItem(dir, name, removal_);
    if (removed) {
      ++deleted;
      continue;
    }
    app_.logf("delete %s failed: %v", name, removed.error());
    if (problem.empty())
      problem = removed.error().is(kHoldsMountedDrive) ? holdsMountNote(name) : failedNote(name, removed.error().text());
  }
  app_.logf("deleted %d item(s)", deleted);
  localBrowse(dir, "");  // clears the note
  if (!problem.empty()) app_.notePane(false, std::move(problem));
}

}  // namespace viewerapp
