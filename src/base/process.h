// Child processes: started from an argument vector (never through a shell), with a writable
// standard input and the standard output and error captured together.
//
//   auto run = base::runCapture({"/usr/bin/ditto", "-x", "-k", zip, dir}, 60s);
//   if (run && !run->status.success()) ... run->output ...
//
//   ProcessOptions options;
//   options.argv = {"player", "-r", "48000"};
//   options.stdinMode = StdinMode::Pipe;
//   options.output = OutputMode::Null;
//   auto player = Process::spawn(options);   // then writeStdin(pcm) ... closeStdin(); kill()
//
// Every child is reaped: by wait(), by detach() (a background thread waits for it), or by the
// destructor, which kills a child still running and leaves the reaping to that thread. Captured
// output is read while the child runs (so a chatty child never blocks on a full pipe) and kept
// up to maxOutputBytes; the rest is read and dropped.
//
// Threads: any thread may call any method while the owner keeps the object alive; Process
// objects never move (handed out as std::unique_ptr). mutex_ guards the exit state and is held
// only for non-blocking waitpid and kill calls, so a pid is never signalled after it was reaped;
// turnMutex_ guards the turn that lets one wait() at a time reap and join; outputMutex_ guards
// the captured bytes, which a reader thread of each capturing Process appends. No two of these
// locks are ever held at once.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/net/socket_core.h"
#include "base/result.h"

namespace base {

enum class StdinMode { Null, Pipe, Inherit };
// Where standard output and standard error (both the same) go.
enum class OutputMode { Null, Capture, Inherit };

// The most captured output one process keeps; a tool's report is far smaller, and a runaway
// child cannot grow our memory without bound.
inline constexpr size_t kMaxProcessOutput = size_t{4} << 20;  // 4 MiB

// How long wait() goes on reading output after the child ended, for a grandchild that still
// holds the pipe open; then the rest is dropped.
inline constexpr Duration kOutputDrainGrace = std::chrono::seconds(1);

inline constexpr Duration kWaitForever = Duration::max();

struct ProcessOptions {
  // argv[0] is the program: a path when it holds a '/', else looked up on PATH.
  std::vector<std::string> argv;
  // "NAME=value" entries appended to our environment; an inherited entry of the same name is
  // dropped so the new value is the one the child sees.
  std::vector<std::string> extraEnvironment;
  StdinMode stdinMode = StdinMode::Null;
  OutputMode output = OutputMode::Capture;
  // "" keeps ours. A relative argv[0] with a '/' is taken from inside this folder.
  std::string workingDirectory;
  size_t maxOutputBytes = kMaxProcessOutput;
  // setsid(): the child gets a session of its own and no signals from our terminal.
  bool newSession = false;
};

struct ExitStatus {
  int code = -1;   // the exit code, or -1 when a signal ended the child
  int signal = 0;  // the signal that ended it, or 0

  bool success() const { return code == 0; }
  // "exit status 1", "signal: killed".
  std::string toString() const;
  // ok when the child succeeded, else toString() as an error wrapping kProcessFailed.
  Status check() const;
};

extern const Error kProcessFailed;   // a child ended with a failure ("process failed")
extern const Error kProcessTimeout;  // wait() ran out of time ("wait timed out")

class Process {
 public:
  // Starts the child. Errors: `exec: "name": executable file not found in $PATH` (wrapping
  // kNotFound), `exec: "/path": permission denied` and the like, bad arguments, a missing
  // working directory.
  static Result<std::unique_ptr<Process>> spawn(ProcessOptions options);

  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  // Writes every byte to the child's standard input (StdinMode::Pipe), waiting while the pipe
  // is full. Fails (wrapping kBrokenPipe) once the child stops reading, and with
  // net::kErrClosed after closeStdin(), which also wakes a write that is waiting.
  Status writeStdin(std::span<const uint8_t> bytes);
  Status writeStdin(std::string_view bytes);
  // The child reads the end of its input. Later calls do nothing.
  void closeStdin();

  // Waits for the child to end, at most `timeout` (then kProcessTimeout; the child runs on).
  // Once it has ended, every call returns the same status at once.
  Result<ExitStatus> wait(Duration timeout = kWaitForever);
  // Sends SIGKILL (or `signum`); does nothing once the child has been reaped.
  Status kill();
  Status signal(int signum);
  // Lets the child run on after this object is gone; a background thread reaps it. Not for a
  // child whose output is captured (it would lose its pipe).
  Status detach();

  // The output captured so far (all of it once wait() has returned a status).
  std::string output() const;
  bool outputTruncated() const;

 private:
  Process(pid_t pid, int pidfd, std::string program, size_t maxOutput);
  void readOutput();
  Status reapUntil(std::optional<std::chrono::steady_clock::time_point> deadline);
  bool tryReapLocked();
  void finishOutput();
  void handToReaper();

  const pid_t pid_;
  int pidfd_;  // -1 when the system has no pidfd_open
  const std::string program_;
  const size_t maxOutput_;
  std::unique_ptr<net::SocketCore> stdin_;   // the pipe's writing end, or null
  std::unique_ptr<net::SocketCore> outputPipe_;  // the pipe's reading end, or null
  std::thread reader_;

  std::mutex turnMutex_;
  std::condition_variable turnFree_;
  bool waiterActive_ = false;  // guarded by turnMutex_: a wait() is reaping or joining
  mutable std::mutex mutex_;
  std::optional<ExitStatus> status_;  // guarded by mutex_
  bool reaped_ = false;               // guarded by mutex_
  bool detached_ = false;             // guarded by mutex_

  mutable std::mutex outputMutex_;
  std::condition_variable outputDone_;
  std::string output_;       // guarded by outputMutex_
  bool truncated_ = false;   // guarded by outputMutex_
  bool readerDone_ = false;  // guarded by outputMutex_
};

struct CaptureResult {
  ExitStatus status;
  std::string output;  // standard output and error together, at most kMaxProcessOutput
  bool truncated = false;
};

// Runs argv to its end and returns its status and combined output; a failing exit is a status,
// not an error. With `stdinText` the child reads it on its standard input, else the null device.
// After `timeout` the child is killed and reaped and the error wraps kProcessTimeout.
Result<CaptureResult> runCapture(const std::vector<std::string>& argv, Duration timeout,
                                 std::optional<std::string> stdinText = std::nullopt);

}  // namespace base
