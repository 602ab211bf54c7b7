/*
 * Picks the data folder by gathering process facts into a Sources, turning them into an ordered
 * list and testing the entries on disk until one passes. Only processSources reads the process
 * state, while candidates and executableDir work on strings alone. Path goes through Dir, so two
 * calls can yield different folders if the disk changes in between.
 */
#include "appdir/appdir.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "base/files.h"
#include "base/text.h"

namespace appdir {

Sources processSources() {
  Sources sources;
  sources.configDir = base::userConfigDir();
  // The error_code overload does not throw when the working directory has been deleted; workDir
  // then stays unset and gives no candidate.
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (!ec && !cwd.empty()) sources.workDir = cwd.string();
  if (const char* tmp = std::getenv("TMPDIR")) sources.tmpDir = tmp;
  sources.executablePath = base::executablePath();
  sources.startDir = base::startDir();
  return sources;
}

std::string executableDir(std::string_view executablePath, std::string_view startDir) {
  if (executablePath.empty()) return ".";
  std::string path(executablePath);
  if (path.front() != '/') {
    // For example "./bin/app" with the start folder "/home/u" becomes "/home/u/bin/app", which
    // gives "/home/u/bin".
    std::string_view relative = executablePath;
    if (base::startsWith(relative, "./")) relative.remove_prefix(2);
    path = base::joinPath(startDir, relative);
  }
  return base::dirName(path);
}

std::vector<std::string> candidates(const Sources& sources) {
  std::vector<std::string> out;
  if (sources.configDir && !sources.configDir->empty()) out.push_back(base::joinPath(*sources.configDir, kDirName));
  if (sources.workDir && !sources.workDir->empty()) out.push_back(base::joinPath(*sources.workDir, kDirName));
  if (!sources.tmpDir.empty()) out.push_back(base::joinPath(sources.tmpDir, kDirName));
  // Added unconditionally, so the list is never empty and choose may call back() on it.
  out.push_back(executableDir(sources.executablePath, sources.startDir));
  return out;
}

bool writeProbe(const std::string& dir) {
  const std::string probe = base::joinPath(dir, kWriteProbeName);
  // Without O_EXCL, a probe file left by an earlier run is reopened instead of failing the test.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());  // a failed removal does not make the folder unwritable
  return true;
}

std::string choose(const Sources& sources) {
  const std::vector<std::string> list = candidates(sources);
  for (const auto& dir : list) {
    // The folder has to exist before the probe can create a file in it, hence this order.
    if (base::makeDirs(dir, 0755) && writeProbe(dir)) return dir;
  }
  return list.back();
}

std::string Dir() { return choose(processSources()); }

std::string Path(std::string_view name) { return base::joinPath(Dir(), name); }

}  // namespace appdir
