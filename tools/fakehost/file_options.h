// What the fake host shares on its file side: a sandbox folder, the path style it speaks (POSIX
// or Windows), its drives, and the fault script. An empty root leaves the file side off, and the
// host then answers nothing on it, as before it had one.
//
//   options.files.root = tempDir.path();            // the host's "/" (POSIX) or its drives
//   options.files.mode = fakehost::PathMode::Windows;
//   options.files.drives = "CD";                    // C:\ is <root>/C, D:\ is <root>/D
//   options.files.faults.upload.verdict = fakehost::VerdictFault::Missing;
#pragma once

#include <cstdint>
#include <string>

#include "fakehost/file_faults.h"

namespace fakehost {

enum class PathMode {
  Posix,    // "/docs/a.txt"; "/" is the root folder; names compared exactly
  Windows,  // "C:\docs\a.txt" ("/" also separates); names compared without ASCII case
};

struct FileSideOptions {
  // The folder on this machine that the host shares (it must exist). Empty: no file side.
  std::string root;
  PathMode mode = PathMode::Posix;
  // Windows: the drive letters; each drive is the folder <root>/<letter>, made when missing.
  std::string drives = "C";
  // Non-empty: "fs-list" of "" lists this folder (host form) in place of the drive list.
  std::string startFolder;
  // The answer to "fsx-droptarget" (host form); empty: the call fails.
  std::string dropTarget;
  // >= 0: "fsx-statfs" reports these figures in place of the real file system's.
  int64_t volumeTotal = -1;
  int64_t volumeFree = -1;
  FileFaults faults;
};

}  // namespace fakehost
