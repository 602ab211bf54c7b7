// natlab::Namespace: one network namespace of the lab, held open by a `sleep` process that the
// kernel kills when this process ends (setpriv --pdeathsig), however it ends. When the holder and
// every program started inside have gone, the kernel frees the namespace with its interfaces,
// routes, rules and connection tracking: nothing of the lab outlives a crash, and nothing has a
// name that another run could collide with.
//
//   auto wan = natlab::Namespace::make("wan");
//   (*wan)->run({"ip", "link", "set", "lo", "up"});        // nsenter into it, wait for the exit
//   auto relay = (*wan)->start({"zvn-fakerelay", "-listen", "192.0.2.1:9151"});
//   (*wan)->inside([&] { auto socket = base::net::UdpSocket::bind(...); });   // a thread in it
//
// make() refuses a holder whose namespace is still this process's own, so no command of the lab
// can reach the machine's interfaces. Create, start and destroy from one thread (the kill on our
// death is tied to the thread that started the process).
//
// Threads: const methods may be called from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/result.h"

namespace natlab {

// A holder lives at most this long even if the kill on our death were lost.
inline constexpr auto kHolderLifetime = std::chrono::seconds(400);
// One configuration command (ip, nft, conntrack, sysctl) must end within this.
inline constexpr auto kCommandLimit = std::chrono::seconds(20);

class Namespace {
 public:
  static base::Result<std::unique_ptr<Namespace>> make(std::string name);
  ~Namespace();
  Namespace(const Namespace&) = delete;
  Namespace& operator=(const Namespace&) = delete;

  const std::string& name() const { return name_; }
  // /proc/<holder>/ns/net: what nsenter --net= takes; the holder's pid, what `ip link ... netns`
  // takes.
  std::string netPath() const;
  int holderPid() const;

  // Runs a command inside and waits for it; a failure carries the command's output.
  base::Result<std::string> run(const std::vector<std::string>& argv, std::optional<std::string> input = std::nullopt,
                                base::Duration limit = kCommandLimit) const;
  // Starts a long-running program inside (output captured, killed when we die).
  base::Result<std::unique_ptr<base::Process>> start(const std::vector<std::string>& argv) const;
  // Runs fn on a thread of ours that has entered the namespace; sockets and threads it makes
  // belong to the namespace.
  base::Status inside(const std::function<void()>& fn) const;

 private:
  Namespace() = default;

  std::string name_;
  std::unique_ptr<base::Process> holder_;
  int fd_ = -1;  // the namespace, open for setns
};

// The identity (device and inode) of the network namespace of the calling thread.
std::string threadNamespace();
// Whether this process may build a lab: root, nsenter, setpriv, ip, nft and /dev/net/tun.
// The reason when not.
base::Status labPrerequisites();

}  // namespace natlab
