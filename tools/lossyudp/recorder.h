// WireRecorder: keeps every datagram that crosses a path, with its direction and time, so tests
// can compare bytes on the wire with a table. Paths are small integers the owner chooses (0 for
// A→B and 1 for B→A on the pipe and the proxy).
//
// Threads: any task may record and read; one mutex guards the list.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "base/clock.h"

namespace lossyudp {

struct Recorded {
  int path = 0;
  base::SteadyTime at;
  std::vector<uint8_t> bytes;
};

class WireRecorder {
 public:
  void record(int path, std::span<const uint8_t> bytes, base::SteadyTime at);
  std::vector<Recorded> all() const;
  // The datagrams of one path, oldest first.
  std::vector<std::vector<uint8_t>> path(int path) const;
  size_t size() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Recorded> records_;
};

}  // namespace lossyudp
