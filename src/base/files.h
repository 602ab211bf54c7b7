// Files and the user's folders.
//
// writeFileAtomic: the new content goes to a temporary file in the same folder, which is then
// renamed over the target; the temporary file never survives a failure. Readers therefore see
// the old or the new file, never a mixture.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

struct AtomicWriteOptions {
  mode_t mode = 0600;
  // Prefix of the temporary file's name in the target's folder (a random suffix follows).
  std::string tempPrefix = ".zvn-tmp-";
};

Status writeFileAtomic(const std::string& path, std::string_view bytes, const AtomicWriteOptions& options = {});

// Reads a whole file of at most maxBytes (a longer file is an error, nothing is allocated for it).
Result<std::string> readFile(const std::string& path, size_t maxBytes = 64 << 20);

// Writes (creates or truncates) a file with the given mode; not atomic.
Status writeFile(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// $XDG_CONFIG_HOME, else $HOME/.config; nullopt when neither is known or the result is relative.
std::optional<std::string> userConfigDir();
// $XDG_CACHE_HOME, else $HOME/.cache; nullopt likewise.
std::optional<std::string> userCacheDir();
// $HOME, else the password database's home.
std::optional<std::string> userHomeDir();
// $TMPDIR when not empty, else "/tmp".
std::string tempDir();

// Creates the folder (and its parents, 0755) when missing.
Status makeDirs(const std::string& path, mode_t mode = 0755);

// Makes sure `path` is a private folder of ours: creates it with mode 0700 when missing, refuses a
// symbolic link or a folder owned by someone else, and takes group and other rights away.
Status ensurePrivateDir(const std::string& path);

// The absolute path of the running executable, or "" when it cannot be found.
std::string executablePath();
// The working directory the process started in (captured at load time), or "".
std::string startDir();

std::string joinPath(std::string_view a, std::string_view b);
std::string dirName(std::string_view path);
std::string baseName(std::string_view path);

bool isDirectory(const std::string& path);
bool exists(const std::string& path);

}  // namespace base
