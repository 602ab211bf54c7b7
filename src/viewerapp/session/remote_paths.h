// Folder paths of the remote machine, which may be POSIX ("/home/ana/docs") or Windows
// ("C:\Users\ana"). Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace viewerapp {

// The parent folder: "/home/ana" for "/home/ana/docs", "/" for "/home", "C:\" for "C:\Users",
// "" for a root or a bare name. Trailing separators are ignored.
std::string parentOfRemotePath(std::string_view path);

}  // namespace viewerapp
