/*
 * Turns a file name into the local path its copy is written to, making the folders on the way;
 * nothing here downloads or opens the file.
 */
#include "viewerapp/files/opened_copies.h"

#include "base/files.h"
#include "transfer/transfer.h"

namespace viewerapp {

base::Result<std::string> openedCopyPathIn(const std::optional<std::string>& cacheDir, std::string_view name) {
  if (!cacheDir || cacheDir->empty()) return base::fail("open: no cache folder for opened copies");
  const std::string zvn = base::joinPath(*cacheDir, "ZVN");
  if (auto made = base::makeDirs(zvn, 0700); !made) return base::fail(base::Error::wrap("open", made.error()));
  const std::string folder = base::joinPath(zvn, "opened");
  // The parent must exist first. Path depends on the name alone: equal base names give equal
  // paths.
  if (auto ours = base::ensurePrivateDir(folder); !ours) return base::fail(base::Error::wrap("open", ours.error()));
  return base::joinPath(folder, transfer::SafeBaseName(name, "download.bin"));
}

base::Result<std::string> openedCopyPath(std::string_view name) { return openedCopyPathIn(base::userCacheDir(), name); }

}  // namespace viewerapp
