// The folder the fake host shares, seen through the host's own path style. A host path ("/docs",
// "C:\Docs") maps to a real path under the sandbox root; every way out is refused: "..", a path
// that is not absolute in the host's style, an unknown drive, a network path, NUL, and a
// symbolic link (anywhere on the way) that leads out of its drive. The empty path is the drive
// list: "/" in POSIX mode, "C:\", "D:\"... in Windows mode.
//
// Windows mode: drive X is the folder <root>/X; "\" and "/" both separate; names are compared
// without ASCII case, and a path comes back with the spelling on disk ("c:/docs" -> "C:\Docs").
// Names holding < > : " | ? * or control characters are refused, as Windows refuses them.
//
//   auto box = FileSandbox::open(root, PathMode::Windows, "C");
//   auto where = box->resolve("c:\\docs\\A.TXT");   // {host "C:\Docs\a.txt", disk "<root>/C/Docs/a.txt"}
//
// Immutable after open; any thread. The checks and the use of a path are not atomic: a test peer
// whose own folder only the test changes does not need them to be.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "fakehost/file_options.h"

namespace fakehost {

// A host path and where it is on this machine.
struct HostPath {
  std::string host;     // canonical host form; "" = the drive list
  std::string disk;     // real path (symbolic links resolved); "" for the drive list
  std::string entry;    // the final entry itself, a final link not followed (unlink, rename)
  bool exists = false;  // the final entry exists (a link followed to its target)
  bool isDir = false;
  bool driveList() const { return host.empty(); }
};

class FileSandbox {
 public:
  // The root must be an existing folder; Windows mode makes each drive's folder when missing.
  static base::Result<FileSandbox> open(const std::string& root, PathMode mode, std::string_view drives = "C");

  PathMode mode() const { return mode_; }
  // The entries of the drive list: {"/"} or {"C:\", "D:\"}.
  std::vector<std::string> driveRoots() const;

  // Maps a host path into the sandbox; refused paths give "fakehost: ..." errors naming the path.
  base::Result<HostPath> resolve(std::string_view hostPath) const;

  // The viewer's joining rule: the name alone under the drive list, folder + name when the folder
  // ends in a separator, else folder + the host's separator + name.
  std::string join(std::string_view folder, std::string_view name) const;
  // The parent of a canonical host path: "/a" -> "/", "/" -> "", "C:\a" -> "C:\", "C:\" -> "".
  std::string parent(std::string_view hostPath) const;
  // The last name of a canonical host path ("" at a drive root).
  std::string baseName(std::string_view hostPath) const;
  // A name fit for one entry of a folder: not empty, not "." or "..", no separator, no NUL, at
  // most 255 bytes (Windows also refuses its reserved characters).
  base::Status checkName(std::string_view name) const;
  // Whether two names of one folder name the same entry in this mode.
  bool sameName(std::string_view a, std::string_view b) const;

 private:
  struct Drive {
    char letter = 0;   // 0 in POSIX mode
    std::string disk;  // real path of the drive's folder
  };
  struct Parsed {
    size_t drive = 0;
    std::vector<std::string> names;
  };
  FileSandbox(PathMode mode, std::vector<Drive> drives) : mode_(mode), drives_(std::move(drives)) {}
  base::Result<Parsed> parse(std::string_view hostPath) const;
  std::string format(const Drive& drive, const std::vector<std::string>& names) const;
  char separator() const { return mode_ == PathMode::Windows ? '\\' : '/'; }

  PathMode mode_;
  std::vector<Drive> drives_;
};

}  // namespace fakehost
