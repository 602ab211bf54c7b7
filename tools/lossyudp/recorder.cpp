/*
 * Appends datagrams to one list under a mutex and hands out copies made while the lock is held, so
 * what a reader got stays unchanged when another thread records more or clears the list.
 */
#include "lossyudp/recorder.h"

namespace lossyudp {

void WireRecorder::record(int path, std::span<const uint8_t> bytes, base::SteadyTime at) {
  std::lock_guard lock(mutex_);
  records_.push_back(Recorded{.path = path, .at = at, .bytes = {bytes.begin(), bytes.end()}});
}

std::vector<Recorded> WireRecorder::all() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::vector<uint8_t>> WireRecorder::path(int path) const {
  std::lock_guard lock(mutex_);
  std::vector<std::vector<uint8_t>> out;
  for (const auto& record : records_) {
    // A path number that was never recorded gives an empty vector.
    if (record.path == path) out.push_back(record.bytes);
  }
  return out;
}

size_t WireRecorder::size() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

void WireRecorder::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace lossyudp
