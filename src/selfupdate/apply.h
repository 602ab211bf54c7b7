// Installing a verified update bundle in place of the running one, then relaunching it.
//
// Apply, in order: find the running bundle; make a private workspace (".zvn-update-*", 0700)
// beside it; write "update.zip" (0600); unpack it into "unpacked" (0700); find the one
// top-level ".app"; compare the bundle identifiers; the platform's code-signature and
// Gatekeeper steps (not applicable on Linux: each says so in the quiet log and never counts as
// passed); swap the bundles atomically (the old one is kept as "<bundle>.old"); remove the
// workspace; exec the new bundle's executable with this process's arguments. A failure before
// the swap leaves the running bundle untouched; one after it puts the running bundle back.
//
// Threads: any task; one install per process at a time (a second Apply fails at once).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "selfupdate/unpack.h"

namespace selfupdate {

inline constexpr const char* kWorkspacePrefix = ".zvn-update-";
inline constexpr const char* kOldSuffix = ".old";
inline constexpr const char* kCodeSignatureNotApplicable = "update: code-signature check not applicable on linux";
inline constexpr const char* kGatekeeperNotApplicable = "update: Gatekeeper assessment not applicable on linux";

// The outcome of a platform check of the new bundle; only Passed says it was checked.
enum class StepOutcome { Passed, Failed, NotApplicable };

// Replaces the process with path, argv (argv[0] is path); returns only on failure. A test's
// stand-in records the call and returns ok, which Apply then returns.
using ExecFunction = std::function<base::Status(const std::string& path, const std::vector<std::string>& argv)>;

struct ApplyOptions {
  std::string executablePath;          // default: this process's executable
  std::string startDir;                // for a relative executablePath; default: the start folder
  std::vector<std::string> arguments;  // after the program name; default: this process's own
  bool argumentsGiven = false;         // use `arguments` even when empty
  ExecFunction exec;                   // default: execv with every descriptor close-on-exec
  std::function<void(std::string_view line)> quiet;  // default: the quiet diagnostic log
  UnpackLimits limits;
};

// Installs the zip and relaunches; with the real exec it does not return on success.
base::Status Apply(std::string_view zip, const ApplyOptions& options = {});

// Removes the old bundle an earlier update left ("<bundle>.old"), never following links;
// failures are ignored.
void CleanupOld(const ApplyOptions& options = {});

// The platform steps, each with its quiet-log line where it does not apply.
StepOutcome verifyCodeSignature(const std::string& bundle, std::string& output,
                                const std::function<void(std::string_view)>& quiet);
StepOutcome assessGatekeeper(const std::string& bundle, std::string& output,
                             const std::function<void(std::string_view)>& quiet);

// This process's arguments after the program name (/proc/self/cmdline).
std::vector<std::string> processArguments();

}  // namespace selfupdate
