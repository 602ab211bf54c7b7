/*
 * Turns events into stamped lines and appends them to a log file that is opened on first use,
 * rotated by size and given a rest after failures. Direct events enter through quiet, copied
 * standard-log lines through teeWrite; both meet in writeEvent, and writeLine then does the file
 * work under fileMutex_. The methods ending in Locked expect that mutex to be held. setOn controls
 * the flag both entries check, and writes the first and last line of a recording around its
 * change.
 */
#include "dbg/quiet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "appdir/appdir.h"
#include "base/files.h"
#include "base/text.h"
#include "dbg/redact.h"

namespace dbg {
namespace {

std::string defaultProgramName() {
  const std::string path = base::executablePath();
  if (path.empty()) return "?";
  return base::baseName(path);
}

std::string foldNewLines(std::string_view text) {
  if (text.find_first_of("\r\n") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out += " | ";
    else out += c;
  }
  return out;
}

}  // namespace

QuietLog::QuietLog(QuietLogOptions options)
    : clock_(options.clock ? *options.clock : base::systemClock()),
      dir_(options.dir ? std::move(options.dir) : std::function<std::string()>(appdir::Dir)),
      programName_(options.programName ? *options.programName : defaultProgramName()),
      pidText_(std::to_string(::getpid())) {}

QuietLog::~QuietLog() {
  // Without this the standard log would keep calling a destroyed object through the tee's raw
  // pointer.
  base::StandardLog::withWriter([this](base::LogWriter& current) {
    if (auto* tee = current.target<QuietLogTee>(); tee != nullptr && tee->log == this) current = tee->under;
  });
  std::lock_guard lock(fileMutex_);
  closeFullyLocked();
}

QuietLog& QuietLog::process() {
  static QuietLog* log = new QuietLog();  // never destroyed: tasks may log during exit
  return *log;
}

std::string QuietLog::stamp() const {
  const auto wall = clock_.wallNow();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(wall);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count() % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  // The remainder keeps the sign of the time, so a moment before 1970 can give -250, which is
  // printed as 750.
  return base::format("%s.%03d", text, millis < 0 ? millis + 1000 : millis);
}

std::string QuietLog::eventLine(std::string_view text) const {
  std::string line = stamp();
  line += " [";
  line += pidText_;
  line += "] ";
  line += foldNewLines(text);
  line += '\n';
  return line;
}

void QuietLog::quiet(std::string_view text) noexcept {
  if (!on()) return;
  try {
    // Repeated for each event, because the standard log's writer may have been replaced since the
    // last one.
    armTee();
    writeEvent(text);
  } catch (...) {
  }
}

void QuietLog::writeEvent(std::string_view text) {
  const std::string line = eventLine(text);
  writeLine(base::joinPath(dir_(), kLogName), line);
}

void QuietLog::writeLine(const std::string& wantedPath, std::string_view line) {
  std::lock_guard lock(fileMutex_);
  if (!ensureOpenLocked(wantedPath)) return;
  // With 2,097,100 bytes in the file, a 52-byte line still fits exactly, while a 60-byte line
  // rotates first. Rotation can leave no open file, hence the check that follows.
  if (line.size() + size_ > kRotateBytes) rotateLocked();
  if (fd_ < 0) return;
  writeLocked(line);
}

// Makes wantedPath the open file, or returns false when the line must be dropped. A changed
// directory closes the open file completely, so the new one gets its own banner. The pause after a
// failure holds for any path.
bool QuietLog::ensureOpenLocked(const std::string& wantedPath) {
  if (fd_ >= 0 && path_ == wantedPath) return true;
  if (fd_ >= 0) closeFullyLocked();
  if (lastFailure_ && clock_.now() - *lastFailure_ < kFailurePause) return false;
  if (!openLocked(wantedPath)) return false;
  path_ = wantedPath;
  if (!bannerWritten_) {
    // Set before the write, so a banner that fails is not tried again; that failure also closes
    // the file, which is why the result checks fd_.
    bannerWritten_ = true;
    writeLocked(base::format("%s [%s] --- %s ---\n", stamp(), pidText_, programName_));
  }
  return fd_ >= 0;
}

// Opens path for appending (0600) and takes its size; records the failure time on failure.
bool QuietLog::openLocked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    lastFailure_ = clock_.now();
    return false;
  }
  fd_ = fd;
  struct stat info {};
  // The file may hold lines from earlier runs, and these count towards rotation. If the size
  // cannot be read, counting starts at 0.
  size_ = ::fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
  return true;
}

void QuietLog::rotateLocked() {
  ::close(fd_);
  fd_ = -1;
  const std::string oldPath = base::joinPath(base::dirName(path_), kOldLogName);
  ::unlink(oldPath.c_str());
  // If the file cannot be renamed it is removed, giving up its old lines so that the log does not
  // keep growing.
  if (::rename(path_.c_str(), oldPath.c_str()) != 0) ::unlink(path_.c_str());
  // A failed reopen has already recorded its time, so the pause applies here too.
  if (!openLocked(path_)) return;
  if (size_ > kRotateBytes) {
    // Neither the rename nor the removal worked: start the same file over.
    if (::ftruncate(fd_, 0) == 0) size_ = 0;
  }
  // No banner after a rotation: the file continues the same run.
}

// Retries only when a signal interrupted the call. A short write counts as a failure: if 40 of 100
// bytes go out, size_ grows by 40, the file is closed and the other 60 bytes are dropped.
void QuietLog::writeLocked(std::string_view bytes) {
  ssize_t n;
  do {
    n = ::write(fd_, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n > 0) size_ += static_cast<uint64_t>(n);
  if (n < 0 || static_cast<size_t>(n) != bytes.size()) {
    // Keep path, size and banner flag: after the pause the file reopens without a new banner.
    ::close(fd_);
    fd_ = -1;
    lastFailure_ = clock_.now();
  }
}

// Forgets the banner as well, so the next opening starts with one. lastFailure_ is kept: switching
// the log off and on does not shorten the pause.
void QuietLog::closeFullyLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
  size_ = 0;
  bannerWritten_ = false;
}

void QuietLog::armTee() {
  std::lock_guard lock(teeMutex_);
  base::StandardLog::withWriter([this](base::LogWriter& current) {
    // Without this test each call would wrap the writer once more, and every standard-log line
    // would be copied several times.
    if (auto* tee = current.target<QuietLogTee>(); tee != nullptr && tee->log == this) return;
    current = QuietLogTee{std::move(current), this};
  });
}

void QuietLog::setOn(bool on) {
  std::lock_guard lock(switchMutex_);
  // Setting the state it already has writes no second ON or OFF text; a repeated "on" only puts
  // the tee back if it was displaced.
  if (on == this->on()) {
    try {
      if (on) armTee();
    } catch (...) {
    }
    return;
  }
  if (on) {
    // Stored before arming, since the tee drops lines while the flag is off. Switching off leaves
    // the tee in place and relies on that same check.
    on_.store(1, std::memory_order_release);
    try {
      armTee();
      writeEvent(kOnText);
    } catch (...) {
    }
    return;
  }
  try {
    writeEvent(kOffText);  // still on while the farewell is written
  } catch (...) {
  }
  on_.store(0, std::memory_order_release);
  std::lock_guard fileLock(fileMutex_);
  closeFullyLocked();
}

void QuietLog::teeWrite(std::string_view line) {
  if (!on()) return;
  try {
    std::string_view text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    text = trimLogStamp(text);
    // Calls writeEvent rather than quiet, which would arm the tee and ask for the standard log's
    // lock that is already held here.
    writeEvent("log: " + redactForTee(text));
  } catch (...) {
  }
}

void QuietLogTee::operator()(std::string_view line) const {
  // The wrapped writer gets the original line; only the copy is redacted.
  if (under) under(line);
  if (log != nullptr) log->teeWrite(line);
}

void SetQuiet(bool on) { QuietLog::process().setOn(on); }

bool QuietOn() { return QuietLog::process().on(); }

}  // namespace dbg
