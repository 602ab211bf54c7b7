// Application bundles on disk: a folder whose name ends in ".app" (any letter case) with
// "Contents/Info.plist" (an XML property list naming CFBundleIdentifier) and the executable
// somewhere under "Contents". Finding the running one, the one an update unpacked, and a
// bundle's identifier. Any thread; no state.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace selfupdate {

// The largest Info.plist read.
inline constexpr size_t kMaxInfoPlistBytes = size_t{1} << 20;

struct RunningBundle {
  std::string bundle;      // "/opt/ZVN Viewer.app"
  std::string executable;  // the running executable, links resolved
  std::string inner;       // the executable's path inside the bundle, "Contents/MacOS/zvn-viewer"
};

// The bundle that holds the executable (a relative path is taken from startDir; links are
// resolved, or the path is kept as it is when that fails). Errors: "locate self: %w",
// "running executable is not inside a .app bundle".
base::Result<RunningBundle> runningAppBundle(const std::string& executablePath, const std::string& startDir);

// The one top-level folder of `unpacked` whose name ends in ".app". Errors: "inspect update: %w",
// "update archive must contain exactly one top-level .app (found %d)".
base::Result<std::string> singleTopLevelApp(const std::string& unpacked);

// The CFBundleIdentifier of the bundle's "Contents/Info.plist", trimmed.
base::Result<std::string> bundleIdentifier(const std::string& bundle);

// The CFBundleIdentifier of an XML property list's text (binary property lists are refused).
base::Result<std::string> readBundleIdentifier(std::string_view plist);

}  // namespace selfupdate
