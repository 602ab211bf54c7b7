// Deleting one item of a local folder with everything under it, the way the local pane's delete
// needs it: no symbolic link is ever followed (a link is removed itself, never what it points
// at) and no other file system is entered. An item that holds a mounted drive anywhere inside it
// is left entirely in place: every folder is looked at before anything is removed.
//
//   auto removed = removeLocalItem("/home/ana/docs", "old");  // "/home/ana/docs/old"
//   if (!removed && removed.error().is(kHoldsMountedDrive)) ...
//
// The walk goes by file descriptors (openat with O_NOFOLLOW, unlinkat), so a folder swapped for
// a link or a mount point while the walk runs is noticed, not followed. It nests at most
// kMaxRemoveDepth folders deep and holds one descriptor per level. Blocks on the disk; any
// thread; no state.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace viewerapp {

// The item holds (or is) a folder of another file system; nothing of it was removed.
extern const base::Error kHoldsMountedDrive;  // "files: holds a mounted drive"
// The item nests folders deeper than kMaxRemoveDepth; nothing of it was removed.
extern const base::Error kNestsTooDeep;       // "files: folders nest too deep to delete"

inline constexpr int kMaxRemoveDepth = 2048;

struct localRemoveOptions {
  // Whether a folder (as lstat describes it) lies on another file system than the one of the
  // folder the item is in; by default its device differs. Tests name their own "mount".
  std::function<bool(const struct stat& folder, const struct stat& home)> otherDrive;
};

// Removes `name` (one element, never a path: anything else is refused) from `folder`, with
// everything under it. An item
// that is already gone counts as removed. Errors name the path that failed ("remove <path>:
// <reason>") or are kHoldsMountedDrive / kNestsTooDeep.
base::Status removeLocalItem(const std::string& folder, std::string_view name, const localRemoveOptions& options = {});

}  // namespace viewerapp
