// The one saver of the transfers file for the whole process. Every session hands it the final
// unfinished rows of its host after each row change; the saver writes at most once per `gap`
// (200 ms), always the latest rows of every host handed in since the last write, so queueing ten
// thousand files costs a few writes, not ten thousand. Each write is one load-merge-write cycle
// under the file lock: the rows of the other hosts first, in the order they had (pruned), then
// the saved hosts' rows, at most 200 each, in the order the hosts were handed in.
//
//   xferSaver::process().save(host, rows);  // returns at once
//   flushXfers();                           // at exit and in tests: everything handed in is written
//
// Threads: save() from any thread; the writes happen on the saver's own thread, or on the
// caller's in flush() and loadPruned(). Locks, in order: `fileMu_` (one load-merge-write cycle;
// held across the file I/O; taken under it: the lock file other viewer processes take for the
// same cycle, `mu_`, and whatever a collector takes to copy its session's rows — the transfer
// queue's lock) → `mu_` (the pending rows and the write count; never held across I/O). A writer
// takes the pending rows only once it holds the file lock, so a later write always carries the
// later rows.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/file_lock.h"
#include "viewerapp/files/xfer_store.h"

namespace viewerapp {

inline constexpr base::Duration kXferSaveGap = std::chrono::milliseconds(200);  // between two writes
// The lock file beside the transfers file that other viewer processes take for the same cycle,
// and how long one of them holding it is waited for (while the process runs; at its end the
// wait shares the end of the other saves' waits: endLockWaitsBy).
inline constexpr const char* kXfersLockSuffix = ".lock";
inline constexpr base::Duration kXferLockWait = std::chrono::seconds(2);

struct xferSaverOptions {
  base::Clock* clock = nullptr;  // the system clock when null (the gap and the save times)
  base::Duration gap = kXferSaveGap;
  std::function<xferStoreLocation()> where;  // xferStatePath() when empty
};

class xferSaver {
 public:
  explicit xferSaver(xferSaverOptions options = {});
  // Writes what is pending, then stops the saver's thread.
  ~xferSaver();
  xferSaver(const xferSaver&) = delete;
  xferSaver& operator=(const xferSaver&) = delete;

  // The saver of the process (made on first use, never destroyed: flushXfers() at exit).
  static xferSaver& process();

  // The rows of `host` as they are now (no rows: the host's rows leave the file). An empty host
  // saves nothing. Returns at once; the write follows within the gap.
  void save(std::string host, std::vector<persistedXfer> rows);
  // The rows of `host` as they will be when the write comes: `collect` is called then (on the
  // writing thread, under the file lock), so a session that changes its rows ten thousand times
  // in a second copies them a few times, not ten thousand. `collect` gives nullopt when its
  // session is gone: the file then keeps what it had for the host.
  using rowCollector = std::function<std::optional<std::vector<persistedXfer>>()>;
  void saveFrom(std::string host, rowCollector collect);
  // Writes everything handed in so far, on this thread or by the saver's write already under
  // way, and returns when it is in the file.
  void flush();
  // The process is about to end: every wait for another program's lock, one under way included,
  // ends by `end` at the latest, and the cycle writes without the lock, as one does whose own
  // wait runs out.
  void endLockWaitsBy(std::chrono::steady_clock::time_point end) { lockWaitsEnd_.store(end); }
  // Everything in the file, pending saves written first; when rows had grown too old they are
  // dropped and the file is written back.
  std::vector<persistedXfer> loadPruned();

  // The writes made so far (benchmarks and tests count them).
  int64_t writes() const;
  base::Clock& clock() { return clock_; }
  xferStoreLocation where() const;

 private:
  void loop(std::stop_token stop);
  // Writes what is pending, after any cycle under way.
  void writePending();
  // One cycle, fileMu_ held: takes the pending rows and writes them merged into the file.
  std::vector<persistedXfer> writeCycle();

  base::Clock& clock_;
  const base::Duration gap_;
  const std::function<xferStoreLocation()> where_;

  std::mutex fileMu_;  // one load-merge-write cycle at a time
  base::LockWaitsEnd lockWaitsEnd_{base::kNoLockWaitsEnd};

  mutable std::mutex mu_;
  std::condition_variable_any wake_;
  std::vector<std::pair<std::string, rowCollector>> pending_;  // (mu_) in order handed in
  base::SteadyTime nextWrite_{};                                             // (mu_) not before
  int64_t writes_ = 0;                                                       // (mu_)
  std::jthread thread_;  // last: stopped and joined first
};

// Writes every pending save of the process's saver (the desk window's shut-down; tests).
void flushXfers();

}  // namespace viewerapp
