/*
 * Makes network namespaces and runs work in them. A sleeping child process holds each namespace;
 * make() polls that child's /proc entry until it shows a namespace other than this process's own,
 * then keeps a descriptor on it. Commands and programs enter by path through nsenter, so they need
 * the holder alive, while inside() enters through the descriptor on a thread of its own.
 */
#include "natlab/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/format.h"

namespace natlab {

namespace {

// How often make() looks whether the holder has entered its own namespace, and how long between.
constexpr int kEntryChecks = 500;
constexpr auto kEntryCheckPeriod = std::chrono::milliseconds(10);

// Device and inode together identify a namespace, as in "4:4026532201". The result is empty when
// stat fails, which make()'s loop takes as not there yet.
std::string namespaceOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "";
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// The argument vector that runs argv inside the namespace at `path`, killed when we die.
std::vector<std::string> entered(const std::string& path, const std::vector<std::string>& argv) {
  // Each program replaces itself with the next by exec, so the death signal set by setpriv still
  // holds for the last one, under the pid that was spawned.
  std::vector<std::string> out = {"setpriv", "--pdeathsig", "KILL", "--", "nsenter", "--net=" + path, "--"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

bool onPath(const char* program) {
  for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    if (::access((std::string(folder) + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

// thread-self, because /proc/self shows the main thread, which stays where it is when inside()
// moves a worker.
std::string threadNamespace() { return namespaceOf("/proc/thread-self/ns/net"); }

base::Status labPrerequisites() {
  if (::geteuid() != 0) return base::fail("natlab: needs root (network namespaces, nftables, TUN devices)");
  for (const char* program : {"nsenter", "setpriv", "unshare", "ip", "nft", "conntrack", "sysctl", "sleep"}) {
    if (!onPath(program)) return base::fail(base::format("natlab: %s is not installed (scripts/packages.txt)", program));
  }
  if (::access("/dev/net/tun", R_OK | W_OK) != 0) return base::fail("natlab: /dev/net/tun is not there");
  return base::ok();
}

base::Result<std::unique_ptr<Namespace>> Namespace::make(std::string name) {
  std::unique_ptr<Namespace> made(new Namespace());
  made->name_ = std::move(name);
  base::ProcessOptions options;
  // unshare and sleep keep the same pid through exec, so the holder's /proc path first shows our
  // namespace and then the new one.
  options.argv = {"setpriv", "--pdeathsig", "KILL", "--", "unshare", "--net", "--", "sleep",
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kHolderLifetime).count())};
  options.output = base::OutputMode::Capture;
  ZVN_TRY(made->holder_, base::Process::spawn(std::move(options)));
  const std::string own = namespaceOf("/proc/self/ns/net");
  const std::string path = made->netPath();
  // 500 checks 10 ms apart give the holder about 5 s. A return on failure destroys `made`, and
  // with it the holder.
  for (int check = 0; check < kEntryChecks; ++check) {
    const std::string theirs = namespaceOf(path);
    if (!theirs.empty() && theirs != own) {
      made->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (made->fd_ < 0) return base::fail(base::format("natlab: open %s: %s", path, std::strerror(errno)));
      // Re-check through the descriptor we keep: it must be the new namespace.
      if (namespaceOf("/proc/self/fd/" + std::to_string(made->fd_)) == own)
        return base::fail("natlab: the holder's namespace is this process's own");
      // A new namespace starts with its loopback down.
      ZVN_TRY_VOID(made->run({"ip", "link", "set", "lo", "up"}));
      return made;
    }
    std::this_thread::sleep_for(kEntryCheckPeriod);
  }
  return base::fail(base::format("natlab: namespace %s never appeared (%s)", made->name_, made->holder_->output()));
}

Namespace::~Namespace() {
  if (fd_ >= 0) ::close(fd_);
  if (holder_) {
    (void)holder_->kill();
    (void)holder_->wait(std::chrono::seconds(5));
  }
}

int Namespace::holderPid() const { return holder_->pid(); }

std::string Namespace::netPath() const { return base::format("/proc/%d/ns/net", holder_->pid()); }

base::Result<std::string> Namespace::run(const std::vector<std::string>& argv, std::optional<std::string> input,
                                         base::Duration limit) const {
  ZVN_TRY(auto ran, base::runCapture(entered(netPath(), argv), limit, std::move(input)));
  if (!ran.status.success()) {
    std::string command;
    for (const auto& word : argv) command += (command.empty() ? "" : " ") + word;
    return base::fail(base::format("natlab: in %s: %s: %s: %s", name_, command, ran.status.toString(), ran.output));
  }
  return ran.output;
}

// Success means only that the process was spawned; the caller owns it and must look there for a
// failure of nsenter or the program.
base::Result<std::unique_ptr<base::Process>> Namespace::start(const std::vector<std::string>& argv) const {
  base::ProcessOptions options;
  options.argv = entered(netPath(), argv);
  options.output = base::OutputMode::Capture;
  return base::Process::spawn(std::move(options));
}

// setns moves only the calling thread, so a short-lived one enters and the caller stays put. The
// join lets fn use the caller's locals by reference. fn is not run when setns fails, and an
// exception leaving fn ends the process.
base::Status Namespace::inside(const std::function<void()>& fn) const {
  base::Status status = base::ok();
  std::thread worker([&] {
    if (::setns(fd_, CLONE_NEWNET) != 0) {
      status = base::fail(base::format("natlab: setns %s: %s", name_, std::strerror(errno)));
      return;
    }
    fn();
  });
  worker.join();
  return status;
}

}  // namespace natlab
