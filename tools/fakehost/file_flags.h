// The file side on zvn-fakehost's command line and standard input:
//   --files-root DIR  --files-mode posix|windows  --files-drives CD  --files-start PATH
//   --files-drop-target PATH   (the folder "fsx-droptarget" names, host form; none: the call fails)
//   --files-faults LIST        (the fault script, below)
//   files-faults LIST|none     (a command: a new script for every session)
//   files-calls [reset]        (a command: the calls counted per kind)
// LIST is comma-separated, each item one fault of file_faults.h:
//   verdict=missing|swallowed|fail|late:<ms>  fail-times=N  fail-reason=WORD
//   refuse=no-files|no-delete  refuse-after=N
//   not-accepted=N  never-begin  stall-after=N  wrong-sum  short-by=N  extra=N
//   id=wrong|missing  begin-offset=N  cut-at=N
//   call-delay=<ms>  call-delay-kind=KIND  bad-base64  call-error=KIND:TEXT  silent=KIND
//   hostile-names  raw-utf8  generated=FOLDER  generated-count=N
// Used at start-up and on the program's input thread.
#pragma once

#include <string>
#include <string_view>

#include "base/flags.h"
#include "base/result.h"
#include "fakehost/fake_host.h"
#include "fakehost/file_options.h"

namespace fakehost {

struct FileFlags {
  std::string root;
  std::string mode = "posix";
  std::string drives = "C";
  std::string start;
  std::string dropTarget;
  std::string faults;
};

void addFileFlags(base::FlagSet& flags, FileFlags& values);
base::Result<FileSideOptions> fileOptionsFrom(const FileFlags& values);

// The fault script of a LIST ("" and "none" give no faults).
base::Result<FileFaults> parseFileFaults(std::string_view list);

// Runs "files-faults" or "files-calls" with its arguments; the text to print.
std::string runFilesCommand(FakeHost& host, std::string_view word, std::string_view arguments);

}  // namespace fakehost
