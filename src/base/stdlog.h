// The process's standard log: lines "YYYY/MM/DD HH:MM:SS text\n" written to standard error, or to
// whatever writer was put in front of it (the quiet diagnostic log tees it). Writes are
// serialised by the log's own lock, inside which the writer runs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/format.h"

namespace base {

// Receives one whole line, new line included.
using LogWriter = std::function<void(std::string_view line)>;

class StandardLog {
 public:
  // Replaces the writer under the log's lock; returns the previous one.
  static LogWriter exchangeWriter(LogWriter writer);
  // Calls fn(current writer) under the log's lock (for wrapping it exactly once).
  static void withWriter(const std::function<void(LogWriter& current)>& fn);
  static void write(std::string_view text);
};

template <class... Args>
void logf(std::string_view fmt, const Args&... args) {
  StandardLog::write(format(fmt, args...));
}

// The writer that goes to standard error.
void writeToStderr(std::string_view line);

}  // namespace base
