#include "base/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/format.h"
#include "base/net/errors.h"
#include "base/process_spawn.h"
#include "base/syserror.h"

namespace base {

const Error kProcessFailed{"process failed"};
const Error kProcessTimeout{"wait timed out"};

namespace {

using Direction = net::SocketCore::Direction;
using SteadyPoint = std::chrono::steady_clock::time_point;

// Without pidfd_open, wait() polls waitpid this often at most.
constexpr Duration kLongestReapPoll = std::chrono::milliseconds(50);
constexpr size_t kOutputChunk = 16384;

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

ExitStatus statusFromWait(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

// A write to a pipe whose reader is gone raises SIGPIPE, which would end this whole program.
// The signal is blocked for the call and, when the call caused it, taken back off the thread.
ssize_t writeWithoutSigpipe(int fd, const uint8_t* data, size_t size) {
  sigset_t pipeOnly;
  sigset_t previous;
  sigset_t pending;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  const ssize_t written = ::write(fd, data, size);
  const int error = errno;
  if (written < 0 && error == EPIPE && !alreadyPending) {
    const timespec now{};
    while (::sigtimedwait(&pipeOnly, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

std::optional<SteadyPoint> deadlineFor(Duration timeout) {
  constexpr auto kFarFuture = std::chrono::hours(24 * 365 * 100);
  if (timeout >= kFarFuture) return std::nullopt;
  return std::chrono::steady_clock::now() + std::max(timeout, Duration::zero());
}

// Waits for `pid` in the background: for a detached child, or one killed by a destructor.
void reapInBackground(pid_t pid, int pidfd) {
  try {
    std::thread([pid, pidfd] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      if (pidfd >= 0) ::close(pidfd);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: reap here (the child was killed or is being let go; this can block).
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (pidfd >= 0) ::close(pidfd);
  }
}

}  // namespace

std::string ExitStatus::toString() const {
  if (signal == 0) return format("exit status %d", code);
  const char* description = ::sigdescr_np(signal);
  if (description == nullptr) return format("signal: %d", signal);
  std::string text = description;
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "signal: " + text;
}

Status ExitStatus::check() const {
  if (success()) return ok();
  return fail(Error::withCause(toString(), kProcessFailed));
}

// [SECTION] Start and end

Result<std::unique_ptr<Process>> Process::spawn(ProcessOptions options) {
  ZVN_TRY(const detail::SpawnedChild child, detail::spawnChild(options));
  auto process = std::unique_ptr<Process>(
      new Process(child.pid, openPidfd(child.pid), options.argv[0], options.maxOutputBytes));
  // From here the destructor owns the child: any failure below still kills and reaps it.
  std::optional<Error> adoptError;
  const auto adoptInto = [&](int fd, std::unique_ptr<net::SocketCore>& slot) {
    if (fd < 0) return;
    if (adoptError) {
      ::close(fd);
      return;
    }
    auto core = net::SocketCore::adopt(fd);  // closes fd itself on failure
    if (core) {
      slot = std::move(*core);
    } else {
      adoptError = core.error();
    }
  };
  adoptInto(child.outputRead, process->outputPipe_);
  adoptInto(child.stdinWrite, process->stdin_);
  if (adoptError) return fail(errorf("exec: %q: %w", options.argv[0], *adoptError));
  if (process->outputPipe_) {
    try {
      process->reader_ = std::thread([raw = process.get()] { raw->readOutput(); });
    } catch (const std::system_error& error) {
      return fail(errorf("exec: %q: output reader: %w", options.argv[0], errnoSentinel(error.code().value())));
    }
  } else {
    std::lock_guard lock(process->outputMutex_);
    process->readerDone_ = true;
  }
  return process;
}

Process::Process(pid_t pid, int pidfd, std::string program, size_t maxOutput)
    : pid_(pid), pidfd_(pidfd), program_(std::move(program)), maxOutput_(maxOutput) {}

Process::~Process() {
  closeStdin();
  {
    std::lock_guard lock(mutex_);
    if (!reaped_ && !detached_) {
      ::kill(pid_, SIGKILL);
      handToReaper();
    }
  }
  if (outputPipe_) (void)outputPipe_->close();
  if (reader_.joinable()) reader_.join();
  if (pidfd_ >= 0) ::close(pidfd_);
}

void Process::handToReaper() {
  reapInBackground(pid_, pidfd_);
  pidfd_ = -1;
  reaped_ = true;
}

Status Process::detach() {
  if (outputPipe_) return fail(errorf("exec: %q: a child whose output is captured cannot be detached", program_));
  closeStdin();
  std::lock_guard lock(mutex_);
  if (reaped_) return ok();
  detached_ = true;
  handToReaper();
  return ok();
}

Status Process::kill() { return signal(SIGKILL); }

Status Process::signal(int signum) {
  std::lock_guard lock(mutex_);
  if (reaped_) return ok();  // its pid may belong to someone else by now
  if (::kill(pid_, signum) != 0 && errno != ESRCH) return fail(errnoError(format("exec: %q: kill", program_), errno));
  return ok();
}

// [SECTION] Standard input

Status Process::writeStdin(std::span<const uint8_t> bytes) {
  if (!stdin_) return fail(errorf("exec: %q: standard input is not a pipe", program_));
  size_t done = 0;
  auto written = stdin_->io(Direction::Write, "write", [&](int fd) -> ssize_t {
    while (done < bytes.size()) {
      const ssize_t count = writeWithoutSigpipe(fd, bytes.data() + done, bytes.size() - done);
      if (count < 0) return -1;
      done += static_cast<size_t>(count);
    }
    return static_cast<ssize_t>(done);
  });
  if (!written) return fail(errorf("exec: %q: write stdin: %w", program_, written.error()));
  return ok();
}

Status Process::writeStdin(std::string_view bytes) {
  return writeStdin(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void Process::closeStdin() {
  if (stdin_) (void)stdin_->closeAndRelease();
}

// [SECTION] Output

void Process::readOutput() {
  uint8_t chunk[kOutputChunk];
  for (;;) {
    auto count = outputPipe_->io(Direction::Read, "read", [&](int fd) { return ::read(fd, chunk, sizeof chunk); });
    if (!count || *count == 0) break;  // the end of the output, or told to stop
    std::lock_guard lock(outputMutex_);
    const size_t room = maxOutput_ - std::min(maxOutput_, output_.size());
    const size_t kept = std::min(room, *count);
    output_.append(reinterpret_cast<const char*>(chunk), kept);
    if (kept < *count) truncated_ = true;
  }
  std::lock_guard lock(outputMutex_);
  readerDone_ = true;
  outputDone_.notify_all();
}

void Process::finishOutput() {
  {
    std::unique_lock lock(outputMutex_);
    outputDone_.wait_for(lock, kOutputDrainGrace, [&] { return readerDone_; });
  }
  if (outputPipe_) (void)outputPipe_->close();  // a grandchild still holds the pipe: stop reading
  if (reader_.joinable()) reader_.join();
}

std::string Process::output() const {
  std::lock_guard lock(outputMutex_);
  return output_;
}

bool Process::outputTruncated() const {
  std::lock_guard lock(outputMutex_);
  return truncated_;
}

// [SECTION] Waiting

bool Process::tryReapLocked() {
  if (reaped_) return true;
  int raw = 0;
  pid_t got = -1;
  do {
    got = ::waitpid(pid_, &raw, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  reaped_ = true;
  if (got == pid_) status_ = statusFromWait(raw);  // else someone else reaped it; no status is known
  return true;
}

Status Process::reapUntil(std::optional<SteadyPoint> deadline) {
  Duration pause = std::chrono::milliseconds(1);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (tryReapLocked()) return ok();
    }
    Duration left = Duration::max();
    if (deadline) {
      left = *deadline - std::chrono::steady_clock::now();
      if (left <= Duration::zero()) return fail(errorf("exec: %q: %w", program_, kProcessTimeout));
    }
    if (pidfd_ >= 0) {
      // Readable once the child has ended.
      pollfd ready{pidfd_, POLLIN, 0};
      timespec timeout{};
      timespec* timeoutOrNone = nullptr;
      if (deadline) {
        timeout.tv_sec = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(left).count());
        timeout.tv_nsec = static_cast<long>((left - std::chrono::seconds(timeout.tv_sec)).count());
        timeoutOrNone = &timeout;
      }
      ::ppoll(&ready, 1, timeoutOrNone, nullptr);
      continue;
    }
    std::this_thread::sleep_for(std::min(pause, left));
    pause = std::min(pause * 2, kLongestReapPoll);
  }
}

Result<ExitStatus> Process::wait(Duration timeout) {
  const auto deadline = deadlineFor(timeout);
  // One caller at a time reaps and joins; the others queue for their turn within their time.
  {
    std::unique_lock turn(turnMutex_);
    const auto free = [&] { return !waiterActive_; };
    if (!deadline) {
      turnFree_.wait(turn, free);
    } else if (!turnFree_.wait_until(turn, *deadline, free)) {
      return fail(errorf("exec: %q: %w", program_, kProcessTimeout));
    }
    waiterActive_ = true;
  }
  struct EndTurn {
    Process* self;
    ~EndTurn() {
      std::lock_guard turn(self->turnMutex_);
      self->waiterActive_ = false;
      self->turnFree_.notify_one();
    }
  } endTurn{this};
  {
    std::lock_guard lock(mutex_);
    if (detached_) return fail(errorf("exec: %q: the child was detached", program_));
  }
  ZVN_TRY_VOID(reapUntil(deadline));
  finishOutput();
  std::lock_guard lock(mutex_);
  if (!status_) return fail(errorf("exec: %q: wait: the child was reaped elsewhere", program_));
  return *status_;
}

// [SECTION] runCapture

Result<CaptureResult> runCapture(const std::vector<std::string>& argv, Duration timeout,
                                 std::optional<std::string> stdinText) {
  ProcessOptions options;
  options.argv = argv;
  options.stdinMode = stdinText ? StdinMode::Pipe : StdinMode::Null;
  options.output = OutputMode::Capture;
  ZVN_TRY(auto process, Process::spawn(std::move(options)));

  // The input goes in from a thread of its own, so a child that writes much before it reads
  // never deadlocks against us.
  std::thread writer;
  if (stdinText) {
    try {
      writer = std::thread([&process, &stdinText] {
        (void)process->writeStdin(*stdinText);  // a child that stops reading early is its own business
        process->closeStdin();
      });
    } catch (const std::system_error& error) {
      return fail(errorf("exec: %q: stdin writer: %w", argv[0], errnoSentinel(error.code().value())));
    }
  }
  auto status = process->wait(timeout);
  if (!status) {
    (void)process->kill();
    (void)process->wait();
  }
  process->closeStdin();  // wakes a writer still waiting on a full pipe
  if (writer.joinable()) writer.join();
  if (!status) return fail(status.error());
  return CaptureResult{*status, process->output(), process->outputTruncated()};
}

}  // namespace base
