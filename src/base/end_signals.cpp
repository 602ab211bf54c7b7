/*
 * Blocked signals stay pending until the watcher thread collects them with sigwait, so `onEnd`
 * runs as ordinary code and not inside a signal handler. Blocking, unblocking and waiting share
 * one signal set, and an atomic flag admits a single watcher.
 */
#include "base/end_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "base/format.h"
#include "base/task.h"

namespace base {
namespace {

sigset_t endSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

std::atomic<bool> gWatching{false};

}  // namespace

void blockEndSignals() {
  const sigset_t set = endSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void unblockEndSignals() {
  const sigset_t set = endSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

Status watchEndSignals(std::function<void(int signal)> onEnd) {
  // Sets the flag and reads its old value in one step, so of two callers racing here just one
  // starts a thread; the other gets ok and its `onEnd` is dropped.
  if (gWatching.exchange(true)) return ok();
  try {
    std::thread([onEnd = std::move(onEnd)] {
      setThreadName("end-signals");
      const sigset_t set = endSignals();
      pthread_sigmask(SIG_BLOCK, &set, nullptr);  // taken only here, whoever started this task
      bool ending = false;
      for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (ending) std::_Exit(128 + signal);  // asked twice: no more waiting for a clean end
        ending = true;
        onEnd(signal);
      }
    }).detach();
  } catch (const std::system_error& error) {
    // Cleared so that a later call can try again.
    gWatching = false;
    return fail(errorf("%w %q: %s", kTaskNotStarted, "end-signals", error.code().message()));
  }
  return ok();
}

const char* endSignalName(int signal) {
  if (signal == SIGTERM) return "SIGTERM";
  if (signal == SIGINT) return "SIGINT";
  return "another signal";
}

}  // namespace base
