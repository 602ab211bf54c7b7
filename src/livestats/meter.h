// The live video rate of a session.
//
// Every arriving video frame is noted with its size and arrival time; once a window of one second
// or more has passed, Note reports the bit rate (kbit/s) and the frame rate (frames/s) of that
// window and starts the next one empty. The frame that closes a window counts in it.
//
//   livestats::Meter meter;
//   if (auto r = meter.Note(frame.size(), clock.now()); r.reported) publish(r.kbps, r.fps);
//
// Not thread-safe: one task (the link's reader) owns a Meter and publishes its reports.
#pragma once

#include <chrono>
#include <cstdint>

#include "base/clock.h"

namespace livestats {

inline constexpr std::chrono::nanoseconds kWindow = std::chrono::seconds(1);

struct Report {
  int64_t kbps = 0;
  int64_t fps = 0;
  bool reported = false;
};

class Meter {
 public:
  Report Note(int64_t bytes, base::SteadyTime now);
  void Reset() { *this = Meter(); }

 private:
  bool started_ = false;  // false: no window yet
  base::SteadyTime winStart_{};
  int64_t bytes_ = 0;
  int64_t frames_ = 0;
};

}  // namespace livestats
