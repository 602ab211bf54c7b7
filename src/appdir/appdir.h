// The per-user data directory of the viewer, a folder named "ZVN".
//
// Dir() chooses it afresh on every call (nothing is cached): the first candidate that can be
// created and written wins, so an unwritable configuration folder moves the data elsewhere
// instead of losing it. It never fails; when nothing is writable the executable's folder comes
// back untested. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appdir {

inline constexpr const char* kDirName = "ZVN";
inline constexpr const char* kWriteProbeName = ".qvr-write-test";

// Where the candidates come from; Dir() fills this from the process, tests fill it by hand.
struct Sources {
  std::optional<std::string> configDir;  // the user's configuration folder
  std::optional<std::string> workDir;    // the current working directory
  std::string tmpDir;                    // $TMPDIR, may be empty
  std::string executablePath;            // may be relative or empty
  std::string startDir;                  // working directory at process start
};

Sources processSources();

// The candidate folders in the order they are tried; the last is the executable's folder.
std::vector<std::string> candidates(const Sources& sources);

// The folder that holds the executable: its folder part, a relative path first joined onto the
// start folder (without a leading "./"); "." when the path is unknown.
std::string executableDir(std::string_view executablePath, std::string_view startDir);

// Creates or truncates ".qvr-write-test" in dir (write-only, 0600), closes and removes it.
bool writeProbe(const std::string& dir);

// The first candidate that can be created (with parents, 0755) and passes the write probe; else
// the executable's folder, untested.
std::string choose(const Sources& sources);

std::string Dir();
std::string Path(std::string_view name);

}  // namespace appdir
