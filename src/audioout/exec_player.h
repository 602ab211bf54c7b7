// execPlayer: the one Player of audioout, a running player program fed through a pipe.
//
// Write copies each chunk into `feed` (kQueueChunks chunks) and returns; the pump, a thread of
// the player, takes chunks out and writes each whole to the program's standard input, blocking as
// long as the program is slow to read. So the caller (the link's read task, which also carries
// video and control) never waits for a slow or stuck player; it loses sound instead.
//
// Threads: Write and Close from any thread; the pump is the only writer of the pipe. `feed` and
// `failure_` are safe for concurrent use (the queue's own lock, failureMu_, a leaf). Close runs
// its closing once (std::call_once) and may race with Write and the pump: a write failure that
// Close caused is not stored.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "audioout/audioout.h"
#include "base/process.h"
#include "base/queue.h"

namespace audioout {

class execPlayer final : public Player {
 public:
  // Starts the pump over a started program whose standard input is a pipe.
  explicit execPlayer(std::unique_ptr<base::Process> cmd);
  ~execPlayer() override;

  base::Status Close() override;
  base::Status Write(std::span<const uint8_t> pcm) override;

  // Chunks waiting for the pump now.
  size_t queued() const { return feed_.size(); }

 private:
  void pump(std::stop_token stop);
  std::optional<base::Error> failure() const;

  const std::unique_ptr<base::Process> cmd_;
  base::BoundedQueue<std::vector<uint8_t>> feed_{kQueueChunks};
  std::once_flag once_;
  mutable std::mutex failureMu_;
  std::optional<base::Error> failure_;  // guarded by failureMu_: set once by the pump
  std::jthread pump_;                   // last: stopped and joined before the rest goes
};

}  // namespace audioout
