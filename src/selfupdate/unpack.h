// Unpacking an update archive in-process (libzip), refusing anything that could write outside
// the folder it unpacks into or make a link that leads out of the bundle.
//
// Rules: an entry name is relative, its parts are neither empty, "." nor "..", and it holds no
// NUL or backslash; each name appears once; only files, folders and symbolic links; a link's
// target is relative, stays inside the top-level folder it is in, and passes through no other
// link. Files are created with O_EXCL|O_NOFOLLOW under directory descriptors opened with
// O_NOFOLLOW, and links are made last, so no entry is ever written through a link. Modes keep
// their rwx bits only. The entry count and the unpacked bytes are capped (the bytes while
// they are written, whatever the archive claims).
//
// Threads: any; no shared state.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace selfupdate {

struct UnpackLimits {
  size_t maxEntries = 100'000;
  uint64_t maxBytes = uint64_t{1} << 30;  // 1 GiB unpacked
};

// An entry name split into its parts; directory when it ended in "/".
struct EntryPath {
  std::vector<std::string> parts;
  bool directory = false;
  std::string joined() const;
};

// The name's parts, or why it is refused.
base::Result<EntryPath> checkEntryName(std::string_view name);

// Whether a link at `link` with `target` resolves inside the top-level folder of `link`
// without passing through any path in `links` (the archive's other links, joined).
base::Status checkSymlinkTarget(const EntryPath& link, std::string_view target, const std::set<std::string>& links);

struct UnpackFailure {
  base::Error error;
  std::string detail;  // the entry concerned (printable) or the archive library's message
};

// Unpacks the zip at zipPath into the existing folder destination.
tl::expected<void, UnpackFailure> unpackZip(const std::string& zipPath, const std::string& destination,
                                            const UnpackLimits& limits = {});

}  // namespace selfupdate
