// A folder path taken apart into breadcrumbs: one label per level and the full path that level
// stands for. Three spellings are understood: slash paths ("/home/ann"), drive paths ("C:\Users")
// and network shares ("\\srv\share\x"). Pure functions; any thread.
//
//   splitCrumbs("C:\\Users\\ann", "\\")  // C: (C:\), Users (C:\Users), ann (C:\Users\ann)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace viewerapp {

struct crumb {
  std::string Name;  // the label of the level
  std::string Path;  // the full path it stands for
  bool operator==(const crumb&) const = default;
};

// A path deeper than this keeps its first crumb and its deepest levels: a bar of hundreds of
// crumbs shows nothing useful, and each crumb copies its whole path.
inline constexpr size_t kMaxCrumbs = 64;
// A longer text (typed or sent by the host) gets no crumbs, so the row shows the path editor.
// Windows allows paths of 32,767 characters; Linux's own limit is far below.
inline constexpr size_t kMaxCrumbPathBytes = 32 * 1024;

// The crumbs of a path with the pane's separator ("/" locally; the remote path's own separator;
// "" counts as "/"). Each crumb's path begins with the path of the one before it and no name is
// empty. The empty path (the drive list) has no crumbs.
std::vector<crumb> splitCrumbs(std::string_view path, std::string_view sep);

// The parts of a text between separators, empty parts dropped.
std::vector<std::string_view> splitNonEmpty(std::string_view text, std::string_view sep);

}  // namespace viewerapp
