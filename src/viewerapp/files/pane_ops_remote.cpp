// New folder, rename and delete in the remote pane. New folder and rename are remote file calls
// (kFsxMkdir, kFsxRename) made on a task of their own, after which the folder is listed
// again; delete asks the host for each item (kFsDelete) and awaits nothing: the pane changes
// when the host sends a listing of the folder or a kFsError. Refusals and failures are the
// remote pane's note; at the drive list all three are refused and nothing is sent.
#include "base/text.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/pane_names.h"
#include "viewerapp/files/remote_paths.h"
#include "viewerapp/session/app.h"
#include "wire/message_kinds.h"

namespace viewerapp {

void Files::newRemoteFolder(const std::string& dir, const std::string& typed) {
  const std::string name(base::trimSpace(typed));
  if (name.empty()) return;
  if (dir.empty()) return app_.notePane(true, std::string(kThisPCNote));
  if (!isSingleName(name, NameSide::Remote)) return app_.notePane(true, notValidNameNote(name));

  if (auto made = fsx_.fsxMkdir(remoteJoin(dir, name)); !made) {
    app_.notePane(true, createFailedNote(name, made.error().text()));
    app_.logf("new remote folder: %v", made.error());
    return;
  }
  app_.logf("created remote folder %s", name);
  remoteBrowse(dir, "");
}

void Files::renameRemote(const std::string& dir, const std::string& from, const std::string& typed) {
  const std::string to(base::trimSpace(typed));
  if (to.empty() || to == from) return;
  if (dir.empty()) return app_.notePane(true, std::string(kThisPCNote));
  if (!isSingleName(from, NameSide::Remote)) return app_.notePane(true, notValidNameNote(from));
  if (!isSingleName(to, NameSide::Remote)) return app_.notePane(true, notValidNameNote(to));

  if (auto renamed = fsx_.fsxRename(remoteJoin(dir, from), remoteJoin(dir, to)); !renamed) {
    app_.notePane(true, renameFailedNote(from, renamed.error().text()));
    app_.logf("rename remote: %v", renamed.error());
    return;
  }
  app_.logf("renamed %s → %s (remote)", from, to);
  remoteBrowse(dir, "");
}

void Files::deleteRemoteItems(const std::string& dir, const std::vector<wire::DirEntry>& entries) {
  if (dir.empty()) return app_.notePane(true, std::string(kThisPCNote));
  const std::shared_ptr<client> link = app_.currentLink();
  if (!link) return;  // nothing can be asked

  std::string problem;
  size_t asked = 0;
  for (const wire::DirEntry& entry : entries) {
    // A name from the host's listing that is not one element of the folder would have the host
    // delete something else: it is not asked for.
    if (!isSingleName(entry.Name, NameSide::Remote)) {
      if (problem.empty()) problem = notValidNameNote(entry.Name);
      continue;
    }
    wire::Msg request;
    request.Kind = wire::kind::kFsDelete;
    request.Path = dir;
    request.Name = entry.Name;
    if (auto sent = link->sendCtrl(request); !sent) {
      app_.quietf("fs: delete request not sent: %v", sent.error());
      if (problem.empty()) problem = failedNote(entry.Name, sent.error().text());
      continue;
    }
    ++asked;
  }
  app_.logf("deleting %d item(s) on remote…", asked);
  if (!problem.empty()) app_.notePane(true, std::move(problem));
}

}  // namespace viewerapp
