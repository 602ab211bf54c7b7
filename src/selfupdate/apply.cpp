/*
 * Replaces the running app bundle with one unpacked from a zip and then executes the new one in
 * place of the current process. Apply does its unpacking and checking in a workspace beside the
 * bundle, so a failure up to that point leaves the running bundle untouched. Only then does swapIn
 * move the directories, keeping the previous bundle under kOldSuffix so that restore can bring it
 * back if the relaunch fails. That copy stays after a successful relaunch until CleanupOld or the
 * next swapIn removes it.
 */
#include "selfupdate/apply.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "base/syserror.h"
#include "base/text.h"
#include "dbg/quiet.h"
#include "selfupdate/bundle.h"

namespace selfupdate {
namespace {

constexpr size_t kMaxCommandLineBytes = size_t{1} << 20;

std::atomic<bool> installing{false};

// Holds the process's one install turn for the length of an Apply.
class InstallTurn {
 public:
  // The exchange returns the earlier value, so of several concurrent callers just the one that
  // found false holds the turn.
  InstallTurn() : held_(!installing.exchange(true)) {}
  ~InstallTurn() {
    // A caller that was refused must not clear the flag, or it would end the turn of the Apply
    // still at work.
    if (held_) installing.store(false);
  }
  bool held() const { return held_; }

 private:
  const bool held_;
};

// Removes the workspace on every return.
class Workspace {
 public:
  explicit Workspace(std::string path) : path_(std::move(path)) {}
  ~Workspace() { remove(); }
  const std::string& path() const { return path_; }
  // Clears the path afterwards, so the destructor does nothing after an explicit call.
  void remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
  }

 private:
  std::string path_;
};

std::function<void(std::string_view)> quietWriter(const ApplyOptions& options) {
  if (options.quiet) return options.quiet;
  return [](std::string_view line) { dbg::Quiet("%s", line); };
}

// Removes a tree without following links: a link is removed, not what it points at.
void removeTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// Swaps two existing paths in one atomic step, so neither name is missing at any moment. False
// covers any failure, not just a file system without support; callers then fall back to plain
// renames.
bool exchange(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

base::Status renamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return base::fail(base::errnoError(base::format("rename %s", from), errno));
  return base::ok();
}

// Puts the new bundle at `bundle` and the running one at `old`.
base::Status swapIn(const std::string& fresh, const std::string& bundle, const std::string& old) {
  // A backup left by an earlier update has to go first, because rename does not replace a
  // directory that has content.
  removeTree(old);
  if (exchange(fresh, bundle)) {
    // After the exchange the path `fresh` names the previous bundle, so this rename moves that one
    // out of the workspace, which is deleted later.
    if (auto moved = renamePath(fresh, old); !moved) {
      (void)exchange(fresh, bundle);
      return base::fail(base::errorf("install new app: %w", moved.error()));
    }
    return base::ok();
  }
  // The file system cannot exchange: two renames, the running bundle put back if the second fails.
  if (auto moved = renamePath(bundle, old); !moved) return base::fail(base::errorf("move current app: %w", moved.error()));
  if (auto installed = renamePath(fresh, bundle); !installed) {
    (void)renamePath(old, bundle);
    return base::fail(base::errorf("install new app: %w", installed.error()));
  }
  return base::ok();
}

// After a failed relaunch: the running bundle back at `bundle`, the new one gone.
void restore(const std::string& bundle, const std::string& old) {
  // After a successful exchange `old` names the new bundle, which is why that path is the one
  // removed.
  if (exchange(old, bundle)) {
    removeTree(old);
    return;
  }
  // The new bundle is cleared away first, since the rename back cannot land on a directory with
  // content.
  removeTree(bundle);
  (void)renamePath(old, bundle);
}

base::Status writeArchive(const std::string& path, std::string_view zip) {
  // O_EXCL makes the open fail if the name already exists, and mode 0600 keeps the archive to its
  // owner.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return base::fail(base::errnoError("open update.zip", errno));
  size_t done = 0;
  while (done < zip.size()) {
    const ssize_t n = ::write(fd, zip.data() + done, zip.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close, which may overwrite errno.
      const int saved = errno;
      ::close(fd);
      return base::fail(base::errnoError("write update.zip", saved));
    }
    // A write may take less than asked: if 4 of 10 bytes went out, the next round starts at offset
    // 4 with 6 left.
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return base::fail(base::errnoError("close update.zip", errno));
  return base::ok();
}

// Keeps descriptors above 2 from leaking into the relaunched program. They are marked rather than
// closed, so they still work in this process if the exec fails.
void closeOnExecAll() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  std::error_code error;
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    // Numbers are collected first and marked afterwards, because the iteration itself holds a
    // descriptor on the directory being listed.
    if (auto fd = base::parseInt(entry.path().filename().string()); fd && *fd > 2) fds.push_back(static_cast<int>(*fd));
  }
  for (int fd : fds) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// Returns only on failure, as a successful execv replaces the process. The raw pointers borrow
// from `argv`, which outlives the call, and the list ends with the null that execv requires.
base::Status execReplacing(const std::string& path, const std::vector<std::string>& argv) {
  closeOnExecAll();
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (const std::string& argument : argv) raw.push_back(const_cast<char*>(argument.c_str()));
  raw.push_back(nullptr);
  ::execv(path.c_str(), raw.data());
  return base::fail(base::errnoError("exec", errno));
}

}  // namespace

// Splits the NUL-separated command line and drops the program name. Empty arguments survive:
// "app", "-v" and "" stored with their terminators yield "-v" and "". If the file cannot be read,
// the result is an empty list.
std::vector<std::string> processArguments() {
  std::vector<std::string> arguments;
  auto text = base::readFile("/proc/self/cmdline", kMaxCommandLineBytes);
  if (!text) return arguments;
  size_t start = 0;
  bool first = true;
  while (start < text->size()) {
    size_t end = text->find('\0', start);
    if (end == std::string::npos) end = text->size();
    if (!first) arguments.push_back(text->substr(start, end - start));
    first = false;
    start = end + 1;
  }
  return arguments;
}

StepOutcome verifyCodeSignature(const std::string& bundle, std::string& output,
                                const std::function<void(std::string_view)>& quiet) {
#if defined(__APPLE__)
  auto run = base::runCapture({"/usr/bin/codesign", "--verify", "--deep", "--strict", bundle}, std::chrono::minutes(5));
  if (run) output = std::string(base::trimSpace(run->output));
  // A tool that could not be run counts as Failed, the same as a rejection; `output` is then left
  // as the caller passed it.
  return run && run->status.success() ? StepOutcome::Passed : StepOutcome::Failed;
#else
  (void)bundle;
  (void)output;
  quiet(kCodeSignatureNotApplicable);
  // Apply stops only on Failed, so this outcome lets the update continue.
  return StepOutcome::NotApplicable;
#endif
}

StepOutcome assessGatekeeper(const std::string& bundle, std::string& output,
                             const std::function<void(std::string_view)>& quiet) {
#if defined(__APPLE__)
  auto run = base::runCapture({"/usr/sbin/spctl", "--assess", "--type", "execute", bundle}, std::chrono::minutes(5));
  if (run) output = std::string(base::trimSpace(run->output));
  return run && run->status.success() ? StepOutcome::Passed : StepOutcome::Failed;
#else
  (void)bundle;
  (void)output;
  quiet(kGatekeeperNotApplicable);
  return StepOutcome::NotApplicable;
#endif
}

base::Status Apply(std::string_view zip, const ApplyOptions& options) {
  InstallTurn turn;
  if (!turn.held()) return base::fail(std::string("update already in progress"));
  const auto quiet = quietWriter(options);

  ZVN_TRY(RunningBundle running,
          runningAppBundle(options.executablePath.empty() ? base::executablePath() : options.executablePath,
                           options.startDir.empty() ? base::startDir() : options.startDir));
  const std::string parent = base::dirName(running.bundle);
  const std::string old = running.bundle + kOldSuffix;

  // The workspace sits next to the bundle because rename and exchange work only within one file
  // system. mkdtemp replaces the six X characters in this string, which then holds the real path.
  std::string pattern = base::joinPath(parent, std::string(kWorkspacePrefix) + "XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr)
    return base::fail(base::errorf("create update workspace: %w", base::errnoError("mkdtemp", errno)));
  Workspace workspace(pattern);

  const std::string archive = base::joinPath(workspace.path(), "update.zip");
  if (auto wrote = writeArchive(archive, zip); !wrote) return base::fail(base::errorf("write update archive: %w", wrote.error()));
  const std::string unpacked = base::joinPath(workspace.path(), "unpacked");
  if (::mkdir(unpacked.c_str(), 0700) != 0)
    return base::fail(base::errorf("create unpack directory: %w", base::errnoError("mkdir", errno)));
  if (auto done = unpackZip(archive, unpacked, options.limits); !done)
    return base::fail(base::errorf("unpack update: %w (%s)", done.error().error, done.error().detail));

  ZVN_TRY(std::string fresh, singleTopLevelApp(unpacked));
  auto have = bundleIdentifier(running.bundle);
  if (!have) return base::fail(base::errorf("read current bundle identity: %w", have.error()));
  auto got = bundleIdentifier(fresh);
  if (!got) return base::fail(base::errorf("read update bundle identity: %w", got.error()));
  // Two empty identifiers would compare equal, so an empty one is refused before the comparison.
  if (have->empty() || *have != *got)
    return base::fail(base::format("update bundle identity mismatch: have %q, got %q", *have, *got));

  std::string output;
  if (verifyCodeSignature(fresh, output, quiet) == StepOutcome::Failed)
    return base::fail(base::format("update signature invalid: code signature check failed (%s)", output));
  if (assessGatekeeper(fresh, output, quiet) == StepOutcome::Failed)
    return base::fail(base::format("update is not accepted by Gatekeeper: assessment failed (%s)", output));

  ZVN_TRY_VOID(swapIn(fresh, running.bundle, old));
  // Done explicitly because a successful execv runs no destructors. The previous bundle has
  // already been moved out to `old`, so this deletes only the archive and unpacking leftovers.
  workspace.remove();

  // The new bundle's executable at the same place inside it; the arguments are never logged.
  const std::string executable = base::joinPath(running.bundle, running.inner);
  // The executable path goes first as the program name, which is why processArguments leaves the
  // old one out.
  std::vector<std::string> argv{executable};
  const std::vector<std::string> arguments =
      options.argumentsGiven || !options.arguments.empty() ? options.arguments : processArguments();
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ExecFunction& exec = options.exec ? options.exec : ExecFunction(execReplacing);
  // With execReplacing, control comes back only on failure. A supplied exec may return success,
  // and then Apply returns ok with the new bundle installed and the backup kept.
  if (auto relaunched = exec(executable, argv); !relaunched) {
    restore(running.bundle, old);
    return base::fail(base::errorf("relaunch updated app: %w", relaunched.error()));
  }
  return base::ok();
}

// Resolves the bundle the same way as Apply, so equal options lead to the same backup path. Call
// it only once the new bundle is known to start, since restore depends on that backup; outside a
// bundle it does nothing.
void CleanupOld(const ApplyOptions& options) {
  auto running = runningAppBundle(options.executablePath.empty() ? base::executablePath() : options.executablePath,
                                  options.startDir.empty() ? base::startDir() : options.startDir);
  if (!running) return;
  removeTree(running->bundle + kOldSuffix);
}

}  // namespace selfupdate
