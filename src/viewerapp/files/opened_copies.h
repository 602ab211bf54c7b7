// Where a remote file is put to be opened on this computer: the folder "opened" inside "ZVN" in
// the user's cache folder (a private folder, 0700, made when missing). A copy opened there is
// the person's to look at; changes made to it do not travel back to the host.
// Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace viewerapp {

// The path inside the opened-copies folder of `cacheDir` for a remote file's name: its last
// element only (a name from the host never leaves the folder). Fails without a cache folder, or
// when the folder cannot be made ours (a link, another user's).
base::Result<std::string> openedCopyPathIn(const std::optional<std::string>& cacheDir, std::string_view name);
// The same in the user's cache folder.
base::Result<std::string> openedCopyPath(std::string_view name);

}  // namespace viewerapp
