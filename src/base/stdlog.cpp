/*
 * Puts a local time stamp before each text, makes sure it ends in a new line, and passes the
 * result to one replaceable writer. Mutex and writer are function-local statics, built on first
 * use, so logging works even during static initialisation.
 */
#include "base/stdlog.h"

#include <unistd.h>

#include <ctime>
#include <mutex>

namespace base {
namespace {

std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

LogWriter& currentWriter() {
  static LogWriter writer = writeToStderr;
  return writer;
}

}  // namespace

void writeToStderr(std::string_view line) {
  size_t done = 0;
  // write may accept only part of the line: after 30 of 50 bytes, the next call offers the other
  // 20.
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

LogWriter StandardLog::exchangeWriter(LogWriter writer) {
  std::lock_guard lock(logMutex());
  // The swap leaves the previous writer in the parameter, ready to be returned.
  std::swap(currentWriter(), writer);
  return writer;
}

void StandardLog::withWriter(const std::function<void(LogWriter& current)>& fn) {
  std::lock_guard lock(logMutex());
  fn(currentWriter());
}

void StandardLog::write(std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp;
  line += text;
  if (line.empty() || line.back() != '\n') line += '\n';
  // Taken only once the line is built. The mutex is not recursive, so a writer must not log or
  // exchange writers itself.
  std::lock_guard lock(logMutex());
  // With an empty writer installed, the line is dropped.
  if (currentWriter()) currentWriter()(line);
}

}  // namespace base
