// The quiet diagnostic log: an opt-in, process-wide file "quiet.log" in the data directory.
//
// Off unless switched on (the "quietLog" preference). While on, Quiet appends event lines
//   "2024-05-01 13:45:07.123 [4711] text"   (new lines folded to " | ", carriage returns dropped)
// and every line of the standard log is copied in as "log: " + the redacted line. The file is
// rotated to "quiet.log.old" before it would pass 2 MiB; after a failed open or write nothing is
// tried for 30 s. Nothing here ever reports an error or throws towards a caller.
//
//   dbg::Quiet("relay: joined %s in %v", dbg::Redact(path), elapsed);   // formats nothing when off
//
// Threads and locks (QuietLog): on_ is atomic and read without locks. switchMutex_ serialises
// setOn; teeMutex_ serialises arming the tee; fileMutex_ guards the file, its path, size, banner
// flag and last failure. Order: switch, tee, standard log, file. Lines are formatted before the
// file lock is taken; the standard log's own lock is held while the tee writes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/format.h"
#include "base/stdlog.h"

namespace dbg {

inline constexpr const char* kLogName = "quiet.log";
inline constexpr const char* kOldLogName = "quiet.log.old";
inline constexpr uint64_t kRotateBytes = 2'097'152;                   // 2 MiB
inline constexpr std::chrono::seconds kFailurePause{30};              // no reopen this soon after a failure
inline constexpr const char* kOnText = "quiet log: ON — recording everything this build records, not only the network";
inline constexpr const char* kOffText =
    "quiet log: OFF — nothing further is recorded until it is turned on again; this file stays where it is";

struct QuietLogOptions {
  base::Clock* clock = nullptr;              // default: the system clock
  std::function<std::string()> dir;          // default: appdir::Dir, asked for every line
  std::optional<std::string> programName;    // banner name; default: the executable's base name or "?"
};

class QuietLog {
 public:
  explicit QuietLog(QuietLogOptions options = {});
  // Takes the tee out of the standard log again when it is this log's.
  ~QuietLog();
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;

  // The process's quiet log (never destroyed).
  static QuietLog& process();

  bool on() const { return on_.load(std::memory_order_acquire) != 0; }
  void setOn(bool on);

  // Appends one event line when on (arms the tee first). Never throws.
  void quiet(std::string_view text) noexcept;

  template <class... Args>
  void quietf(std::string_view fmt, const Args&... args) noexcept {
    if (!on()) return;
    try {
      quiet(base::format(fmt, args...));
    } catch (...) {
    }
  }

  // Puts the standard-log tee in front of the standard log's writer unless it is there already.
  void armTee();

  // The text of an event line (time, pid, text with new lines folded), new line included.
  std::string eventLine(std::string_view text) const;

 private:
  friend struct QuietLogTee;
  void writeEvent(std::string_view text);
  void writeLine(const std::string& wantedPath, std::string_view line);
  bool ensureOpenLocked(const std::string& wantedPath);
  bool openLocked(const std::string& path);
  void rotateLocked();
  void writeLocked(std::string_view bytes);
  void closeFullyLocked();
  void teeWrite(std::string_view line);
  std::string stamp() const;

  base::Clock& clock_;
  std::function<std::string()> dir_;
  std::string programName_;
  std::string pidText_;
  std::atomic<int32_t> on_{0};

  std::mutex switchMutex_;
  std::mutex teeMutex_;

  std::mutex fileMutex_;  // guards the fields below
  int fd_ = -1;
  std::string path_;
  uint64_t size_ = 0;
  bool bannerWritten_ = false;
  std::optional<base::SteadyTime> lastFailure_;
};

// The standard log's writer while the quiet log copies it: writes to `under`, then copies.
struct QuietLogTee {
  base::LogWriter under;
  QuietLog* log = nullptr;
  void operator()(std::string_view line) const;
};

// The process-wide log.
void SetQuiet(bool on);
bool QuietOn();

template <class... Args>
void Quiet(std::string_view fmt, const Args&... args) noexcept {
  QuietLog::process().quietf(fmt, args...);
}

}  // namespace dbg
