// The host supervisor: finds the product's host program on disk, starts it in the background
// once when it does not answer, and polls its API every second for the life of the home, keeping
// the home state up to date and redrawing only when what the pages show changed.
//
//   state->startHostMonitor();   // zvnHostMonitor::begin, then one tick() per second on zvnTicker
//
// The program is started from an argument vector (never a shell) with "-background", our
// environment plus "ZVN_EMBEDDED_HOST=1", standard input, output and error on the null device, in
// a session of its own, and reaped by a task of the state; it keeps running when the viewer ends.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/http.h"
#include "base/result.h"
#include "viewerapp/home/host_records.h"

namespace viewerapp {

class zvnHomeState;

inline constexpr const char* kHostMissingText = "Host component is missing; reinstall the complete ZVN desktop package";
inline constexpr const char* kHostBinaryEnv = "ZVN_HOST_BINARY";
inline constexpr const char* kEmbeddedHostEnv = "ZVN_EMBEDDED_HOST=1";
inline constexpr const char* kBackgroundArg = "-background";
// Failed status polls in a row after which the host counts as offline.
inline constexpr int kOfflineAfterFailures = 3;
// Sessions and chat are fetched every 2nd tick, the key lists and settings every 6th.
inline constexpr uint64_t kFastRefreshEvery = 2;
inline constexpr uint64_t kSlowRefreshEvery = 6;

// [SECTION] Finding the host program

// A file (links followed) that is not a folder and has an execute bit for owner, group or other.
bool zvnExecutable(const std::string& path);
// The candidates next to a viewer whose executable lies in exeDir, in the order they are tried:
// inside and beside an application bundle when exeDir is ".../Contents/MacOS", then always the
// five beside the executable.
std::vector<std::string> zvnHostCandidates(std::string_view exeDir);
// The search as a pure function of the environment value, the executable's folder and the test
// of a usable file.
base::Result<std::string> zvnHostBinaryFrom(std::string_view envValue, std::string_view exeDir,
                                            const std::function<bool(const std::string&)>& usable);
// The search for this process: $ZVN_HOST_BINARY, then the candidates beside our executable.
base::Result<std::string> zvnHostBinary();
// Whether the host program is on this machine; searched once per process, on first use.
bool hostProgramFound();

// The verdict shown while the host does not answer: the empty one.
zvnShareVerdict shareVerdictWhenUnreachable();

// [SECTION] The supervisor loop

// Ticks of a fixed interval on the clock, waited for by the thread that takes them: the n-th
// tick falls due at start + n × interval, and no other thread wakes for it (a timer thread that
// handed each tick over would wake as often as the monitor, and the hand-over itself can cost
// the monitor a second wake-up on the signal's lock). At most one tick waits while the previous
// pass runs: when several fell due meanwhile, the next wait takes one at once and drops the
// others, and the plan keeps its phase. Threads: one owner thread; fired() from any.
class zvnTicker {
 public:
  zvnTicker(base::Clock& clock, base::Duration interval);

  // Waits for the next tick; false when stop was requested.
  bool wait(std::stop_token stop);
  // Takes a tick that has fallen due without waiting; false when none has.
  bool tryTake();
  // How many ticks have fallen due so far (taken or dropped).
  uint64_t fired() const;

 private:
  void take(base::SteadyTime now);

  base::Clock& clock_;
  const base::Duration interval_;
  const base::SteadyTime start_;
  base::SteadyTime next_;  // when the next tick falls due
};

// One supervisor: its HTTP client (800 ms) and the three values of its own task: the tick counter,
// the failed polls in a row and the last fingerprint. Owned and driven by one task.
class zvnHostMonitor {
 public:
  explicit zvnHostMonitor(zvnHomeState& state);

  // The first poll, whose answer is not stored; when it fails, the host program is started on a
  // task of its own. The only automatic start.
  void begin(std::stop_token stop = {});
  // One tick: poll, assign, refresh the lists on success, redraw when the fingerprint changed.
  void tick(std::stop_token stop = {});
  uint64_t ticks() const { return counter_; }

 private:
  zvnHomeState& state_;
  const base::http::Client client_;
  uint64_t counter_ = 0;
  int failures_ = 0;
  std::optional<std::string> lastFingerprint_;
};

}  // namespace viewerapp
