/*
 * Formats one-line records and appends them to files. Both append functions share one helper and
 * differ only in the mode of a newly created file; each call opens and closes the file itself.
 */
#include "viewerapp/window/window_logs.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/files.h"
#include "base/format.h"

namespace viewerapp {
namespace {

void appendWithMode(const std::string& path, std::string_view line, mode_t mode) {
  if (path.empty()) return;
  // O_APPEND puts each write at the current end of the file. The mode counts only when the file is
  // created, and the umask narrows it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return;
  size_t done = 0;
  // A write may take fewer bytes than asked, so the loop resumes at done; an error ends it.
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
}

}  // namespace

std::string winLogLine(int64_t unixMillis, std::string_view mode, int width, int height) {
  return base::format("%d mode=%v size=%dx%d\n", unixMillis, mode, width, height);
}

void appendWinLog(const std::string& path, std::string_view line) { appendWithMode(path, line, 0644); }

std::string crashLine(std::time_t at, std::string_view error) {
  std::tm local{};
  localtime_r(&at, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  return base::format("%s window destroyed: %v\n", stamp, error);
}

void appendCrashLog(const std::string& path, std::string_view line) { appendWithMode(path, line, 0600); }

std::string defaultCrashLogPath() {
  const auto config = base::userConfigDir();
  // The empty path returned here is one appendWithMode ignores, so a caller can pass it on
  // unchecked.
  if (!config || config->empty()) return {};
  return base::joinPath(base::joinPath(*config, "ZVN"), kCrashLogName);
}

}  // namespace viewerapp
