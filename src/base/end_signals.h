// The signals that ask the program to end (SIGTERM, SIGINT): taken by one watcher task instead of
// ending the process on the spot, so that the program can end the way closing its windows does —
// saying goodbye to its hosts, closing its links, unmounting its drives — and not leave a dead
// drive mount or a host waiting for a link that is gone.
//
//   base::blockEndSignals();                  // first thing in main: threads inherit the mask
//   ... start-up ...
//   base::watchEndSignals([&](int signal) { closeEveryWindow(); });
//
// The first signal runs `onEnd` on the watcher's task; a second one ends the process at once with
// 128 + its number, as the signal itself would have. Processes the program starts get an empty
// mask (base::Process), so they still end on these signals.
//
// Threads: blockEndSignals on the main thread before any other starts; watchEndSignals once, from
// any thread; the watcher task lives as long as the process.
#pragma once

#include <functional>

#include "base/result.h"

namespace base {

// Blocks SIGTERM and SIGINT in the calling thread and so in every thread it starts later.
void blockEndSignals();

// Unblocks them in the calling thread again: with no watcher, they end the process on the spot
// when they reach it.
void unblockEndSignals();

// Starts the watcher task (once per process; a second call does nothing). The error when no task
// could start; the caller then unblocks the signals.
[[nodiscard]] Status watchEndSignals(std::function<void(int signal)> onEnd);

// "SIGTERM", "SIGINT", or "another signal".
const char* endSignalName(int signal);

}  // namespace base
