#include "viewerapp/files/xfer_saver.h"

#include <algorithm>
#include <chrono>

#include "base/file_lock.h"
#include "base/stdlog.h"

namespace viewerapp {
namespace {

int64_t unixSeconds(base::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::seconds>(clock.wallNow().time_since_epoch()).count();
}

}  // namespace

xferSaver::xferSaver(xferSaverOptions options)
    : clock_(options.clock ? *options.clock : base::systemClock()),
      gap_(options.gap),
      where_(options.where ? std::move(options.where) : std::function<xferStoreLocation()>(xferStatePath)),
      thread_([this](std::stop_token stop) { loop(std::move(stop)); }) {}

xferSaver::~xferSaver() {
  thread_.request_stop();
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  writePending();
}

xferSaver& xferSaver::process() {
  static xferSaver* saver = new xferSaver;  // never destroyed: its thread may outlive static destructors
  return *saver;
}

void xferSaver::save(std::string host, std::vector<persistedXfer> rows) {
  saveFrom(std::move(host), [rows = std::move(rows)]() -> std::optional<std::vector<persistedXfer>> { return rows; });
}

void xferSaver::saveFrom(std::string host, rowCollector rows) {
  if (host.empty() || !rows) return;
  {
    std::lock_guard lock(mu_);
    auto same = std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) { return p.first == host; });
    if (same != pending_.end()) {
      same->second = std::move(rows);  // the final state wins; the host keeps its place
    } else {
      pending_.emplace_back(std::move(host), std::move(rows));
    }
  }
  wake_.notify_all();
}

void xferSaver::flush() { writePending(); }

std::vector<persistedXfer> xferSaver::loadPruned() {
  std::lock_guard file(fileMu_);
  return writeCycle();
}

std::vector<persistedXfer> xferSaver::writeCycle() {
  decltype(pending_) batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(pending_);
  }
  const xferStoreLocation where = where_();
  // Another viewer may run the same cycle on the same file; without its lock one of the two
  // would write back rows read before the other's write and lose those. A lock that cannot be
  // had in time is logged and the cycle goes on: the file is still replaced whole.
  auto shared = base::FileLock::acquire(where.path + kXfersLockSuffix,
                                        {.wait = kXferLockWait, .ownOnly = where.shared, .waitsEnd = &lockWaitsEnd_});
  if (!shared) base::logf("transfers: saving without the other programs' lock: %v", shared.error());
  prunedXfers pruned = prunePersisted(loadAllPersistedXfers(where), unixSeconds(clock_));
  std::vector<persistedXfer>& rows = pruned.kept;
  bool changed = false;
  for (auto& [savedHost, collect] : batch) {
    const std::string& host = savedHost;  // a lambda may not name a structured binding (clang 14)
    std::optional<std::vector<persistedXfer>> collected = collect();
    if (!collected) continue;  // its session is gone: what the file has for it stays
    changed = true;
    std::vector<persistedXfer>& hostRows = *collected;
    std::erase_if(rows, [&](const persistedXfer& r) { return r.Host == host; });
    const size_t kept = std::min(hostRows.size(), kMaxSavedXfersPerHost);
    rows.insert(rows.end(), std::make_move_iterator(hostRows.begin()), std::make_move_iterator(hostRows.begin() + kept));
  }
  if (pruned.dropped || changed) {
    if (auto written = writePersistedXfers(where, rows); !written) {
      base::logf("transfers: not saved: %v", written.error());
    }
    std::lock_guard lock(mu_);
    ++writes_;
    nextWrite_ = clock_.now() + gap_;
  }
  return rows;
}

void xferSaver::writePending() {
  // The file lock first: a cycle the saver's thread has begun holds rows handed in before this
  // call, and they are in the file once it lets go.
  std::lock_guard file(fileMu_);
  bool any = false;
  {
    std::lock_guard lock(mu_);
    any = !pending_.empty();
  }
  if (any) (void)writeCycle();
}

int64_t xferSaver::writes() const {
  std::lock_guard lock(mu_);
  return writes_;
}

xferStoreLocation xferSaver::where() const { return where_(); }

void xferSaver::loop(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    wake_.wait(lock, stop, [&] { return !pending_.empty(); });
    if (stop.stop_requested()) return;
    // Not before the gap since the last write has passed; saves that come meanwhile join in.
    clock_.waitUntil(lock, wake_, nextWrite_, stop, [] { return false; });
    if (stop.stop_requested()) return;
    lock.unlock();
    writePending();
    lock.lock();
  }
}

void flushXfers() { xferSaver::process().flush(); }

}  // namespace viewerapp
