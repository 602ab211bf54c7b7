/*
 * Turns a ProcessOptions into a running child through posix_spawn. The options are checked first,
 * then the pipes are made, the child's descriptor and signal setup is recorded, and the argument
 * and environment arrays are built for the one spawn call. A local holder owns both ends of each
 * pipe, so an early return closes them; on success our ends pass to the caller, along with a pid
 * that still has to be reaped. Nothing is kept between calls, but the process-wide environ is read
 * for each child.
 */
#include "base/process_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/syserror.h"

extern char** environ;

namespace base::detail {

namespace {

// Without a '=' find() gives npos, so the whole entry counts as the name.
std::string_view entryName(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The C strings handed to posix_spawn end at their first NUL, so an argument with one inside would
// reach the child cut short.
bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Our environment without the names the extra entries set, then the extra entries (the last
// of several with one name wins).
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  // True when extra sets this name at index `from` or later: 0 tests an inherited entry against
  // all of extra, i + 1 looks only past the entry itself.
  const auto setLater = [&](std::string_view name, size_t from) {
    for (size_t i = from; i < extra.size(); ++i) {
      if (entryName(extra[i]) == name) return true;
    }
    return false;
  };
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!setLater(entryName(*entry), 0)) environment.emplace_back(*entry);
  }
  for (size_t i = 0; i < extra.size(); ++i) {
    // For A=1, B=2, A=3 the first A is dropped because index 2 sets it again, which leaves B=2,
    // A=3.
    if (!setLater(entryName(extra[i]), i + 1)) environment.push_back(extra[i]);
  }
  return environment;
}

// The pointers borrow the strings' own buffers, so texts must outlive the result and stay
// unchanged. The closing null marks the end of the array for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

Status checkOptions(const ProcessOptions& options) {
  if (options.argv.empty() || options.argv[0].empty()) return fail(Error("exec: no program to run"));
  for (const auto& argument : options.argv) {
    if (holdsNul(argument)) return fail(errorf("exec: argument %q holds a NUL byte", argument));
  }
  for (const auto& entry : options.extraEnvironment) {
    // An empty entry already fails the find() test, so front() is not reached on it. "=x" is
    // refused for its empty name, while "A=" passes.
    if (holdsNul(entry) || entry.find('=') == std::string::npos || entry.front() == '=') {
      return fail(errorf("exec: environment entry %q is not NAME=value", entry));
    }
  }
  if (!options.workingDirectory.empty()) {
    struct stat info {};
    if (holdsNul(options.workingDirectory)) return fail(Error("exec: working directory holds a NUL byte"));
    // Checked before the spawn so that the error names the folder; a chdir failing in the child
    // would be reported under the program's name.
    if (::stat(options.workingDirectory.c_str(), &info) != 0) {
      return fail(errorf("exec: working directory %q: %w", options.workingDirectory, errnoSentinel(errno)));
    }
    if (!S_ISDIR(info.st_mode)) {
      return fail(errorf("exec: working directory %q is not a folder", options.workingDirectory));
    }
  }
  return ok();
}

// Closes the descriptors it holds unless release() was called.
class Descriptors {
 public:
  ~Descriptors() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  Status makePipe(int& readEnd, int& writeEnd) {
    int ends[2];
    // Setting close-on-exec in the same call leaves no moment in which a child started by another
    // thread could inherit the ends.
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(errnoError("exec: pipe", errno));
    readEnd = ends[0];
    writeEnd = ends[1];
    fds_.push_back(ends[0]);
    fds_.push_back(ends[1]);
    return ok();
  }
  // Stops owning fd (handed to the caller).
  void release(int fd) {
    for (int& held : fds_) {
      if (held == fd) held = -1;
    }
  }

 private:
  std::vector<int> fds_;
};

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

Status describe(const ProcessOptions& options, SpawnSetup& setup, int stdinRead, int outputWrite) {
  auto* actions = &setup.actions;
  int rc = 0;
  // Keeps the first error. The posix_spawn functions return an error number instead of setting
  // errno, and steps after a failure still run.
  const auto step = [&](int result) {
    if (rc == 0) rc = result;
  };
  // The child performs these actions in the order they are added, so the pipe ends must be
  // duplicated before closefrom closes the originals.
  switch (options.stdinMode) {
    case StdinMode::Null: step(posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0)); break;
    case StdinMode::Pipe: step(posix_spawn_file_actions_adddup2(actions, stdinRead, 0)); break;
    case StdinMode::Inherit: break;
  }
  switch (options.output) {
    case OutputMode::Null:
      step(posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0));
      step(posix_spawn_file_actions_adddup2(actions, 1, 2));
      break;
    case OutputMode::Capture:
      step(posix_spawn_file_actions_adddup2(actions, outputWrite, 1));
      step(posix_spawn_file_actions_adddup2(actions, outputWrite, 2));
      break;
    case OutputMode::Inherit: break;
  }
  // Nothing of ours beyond the three standard descriptors reaches the child, close-on-exec or not.
  step(posix_spawn_file_actions_addclosefrom_np(actions, 3));
  if (!options.workingDirectory.empty()) {
    // The program is executed after these actions, which is why "./tool" is found inside the new
    // folder.
    step(posix_spawn_file_actions_addchdir_np(actions, options.workingDirectory.c_str()));
  }

  // Default signal handling and an empty mask: the child must not inherit a SIGPIPE we ignore
  // or a mask a thread of ours has set.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.newSession) flags |= POSIX_SPAWN_SETSID;
  step(posix_spawnattr_setflags(&setup.attributes, flags));
  step(posix_spawnattr_setsigmask(&setup.attributes, &none));
  step(posix_spawnattr_setsigdefault(&setup.attributes, &all));
  if (rc != 0) return fail(errnoError("exec: prepare", rc));
  return ok();
}

}  // namespace

Result<SpawnedChild> spawnChild(const ProcessOptions& options) {
  ZVN_TRY_VOID(checkOptions(options));
  Descriptors descriptors;
  int stdinRead = -1;
  int stdinWrite = -1;
  int outputRead = -1;
  int outputWrite = -1;
  if (options.stdinMode == StdinMode::Pipe) ZVN_TRY_VOID(descriptors.makePipe(stdinRead, stdinWrite));
  if (options.output == OutputMode::Capture) ZVN_TRY_VOID(descriptors.makePipe(outputRead, outputWrite));

  SpawnSetup setup;
  ZVN_TRY_VOID(describe(options, setup, stdinRead, outputWrite));

  // posix_spawn takes char* arrays, so mutable copies are made; they must live until the call
  // returns.
  std::vector<std::string> arguments = options.argv;
  std::vector<std::string> environment = childEnvironment(options.extraEnvironment);
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);
  const std::string& program = options.argv[0];
  const bool searchPath = program.find('/') == std::string::npos;

  pid_t pid = -1;
  const int rc = searchPath ? ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                                             envp.data())
                            : ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                                            envp.data());
  if (rc != 0) {
    if (searchPath && rc == ENOENT) {
      return fail(Error::withCause(format("exec: %q: executable file not found in $PATH", program), kNotFound));
    }
    return fail(errorf("exec: %q: %w", program, errnoSentinel(rc)));
  }
  // The child's ends close with `descriptors`; ours go to the caller.
  descriptors.release(stdinWrite);
  // Without a pipe the value is still -1, and releasing that changes nothing. The child's write
  // end must close here, or a reader of outputRead would not see the end of the output.
  descriptors.release(outputRead);
  return SpawnedChild{pid, stdinWrite, outputRead};
}

}  // namespace base::detail
