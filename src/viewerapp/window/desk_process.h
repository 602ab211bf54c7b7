// The process-wide state of the desk windows: how many window loops run, which window is the
// main one (it takes tabs handed back by detached windows), the tabs waiting to be handed back,
// whether more than one display is active, and how the process ends.
//
// The process has one (deskProcess::process()); tests make their own.
//
// Threads and locks: windowCount, primaryWindow and multiMon are atomics read and written by any
// window task. pendingMu guards pendingTabs and is held only to append (hand-back), to take the
// whole list (adoption, the main window's destroy); no other lock is held with it and nothing is
// called under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace viewerapp {

class deskWindow;
struct tab;

struct deskProcess {
  deskProcess();
  ~deskProcess();
  deskProcess(const deskProcess&) = delete;
  deskProcess& operator=(const deskProcess&) = delete;

  // The one state of this process (never destroyed).
  static deskProcess& process();

  std::atomic<int64_t> windowCount{0};
  std::atomic<deskWindow*> primaryWindow{nullptr};
  std::atomic<bool> multiMon{false};
  // A layout fault has been written to the diagnostic log in this process.
  std::atomic<bool> renderPanicLogged{false};

  std::mutex pendingMu;
  std::vector<std::unique_ptr<tab>> pendingTabs;  // guarded by pendingMu

  // Appends tabs under the lock.
  void handBack(std::vector<std::unique_ptr<tab>> tabs);
  // Takes every waiting tab under the lock (oldest first).
  std::vector<std::unique_ptr<tab>> takePending();
};

}  // namespace viewerapp
