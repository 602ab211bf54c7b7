// The viewer's command line: seven flags in the Go flag syntax (see base/flags.h).
//
//   -host string   -port int   -view   -e2e string   -connect   -resetwindow   -zvn
//
// A bad flag prints the error and the usage to standard error and ends with status 2; "-h" or
// "-help" prints the usage to standard output and ends with status 0. The arguments are never
// logged: "-e2e" carries a key.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

namespace viewerapp {

// What the command line asks for; handed to the first window.
struct StartOpts {
  std::string host;          // "host": target of a first session tab
  int port = 0;              // "port": 0 = not given
  bool view = false;         // "view": no control for the first tab and the first window's sessions
  std::string e2eKey;        // "e2e": end-to-end key stored for the first tab's host (never logged)
  bool autoConnect = false;  // "connect": make, connect and show a first tab at once
  bool resetWindow = false;  // "resetwindow": forget remembered window geometry
  bool zvn = false;          // "zvn": accepted; nothing reads it
};

inline constexpr int kExitUsage = 2;  // a malformed command line

struct FlagsResult {
  StartOpts opts;
  std::optional<int> exitCode;  // set when the process must end now (help: 0, bad flag: 2)
  std::string out;              // text for standard output (the usage asked for with -h)
  std::string err;              // text for standard error (the error and the usage)
};

// Parses the arguments after the program name (`program` names the program in the usage). When
// "resetwindow" is set, resetWindow runs at once, before anything else can make a window.
FlagsResult startFlags(const std::string& program, std::span<const std::string> args,
                       const std::function<void()>& resetWindow = {});

}  // namespace viewerapp
