/*
 * Walks a colon-separated search path from left to right and returns the first entry's path that
 * names an executable regular file.
 */
#include "platform/find_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"

namespace platform {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  // Directories can pass X_OK too, hence the S_ISREG test; stat follows links, so a link to a
  // program counts.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string findProgram(std::string_view name, std::string_view searchPath) {
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  for (const std::string& folder : base::split(searchPath, ":")) {
    if (folder.empty() || folder.front() != '/') continue;
    const std::string path = folder.back() == '/' ? folder + std::string(name) : folder + "/" + std::string(name);
    if (isExecutableFile(path)) return path;
  }
  return {};
}

}  // namespace platform
