#include "audioout/exec_player.h"

#include "base/format.h"
#include "base/task.h"

namespace audioout {

execPlayer::execPlayer(std::unique_ptr<base::Process> cmd) : cmd_(std::move(cmd)) {
  pump_ = std::jthread([this](std::stop_token stop) { pump(std::move(stop)); });
}

execPlayer::~execPlayer() { (void)Close(); }

base::Status execPlayer::Close() {
  std::call_once(once_, [this] {
    pump_.request_stop();
    feed_.close();
    cmd_->closeStdin();  // wakes a pump that waits in a write
    (void)cmd_->kill();
    (void)cmd_->wait();
    if (pump_.joinable()) pump_.join();
  });
  return base::ok();
}

base::Status execPlayer::Write(std::span<const uint8_t> pcm) {
  if (auto failed = failure()) return base::fail(*failed);
  if (pcm.empty()) return base::ok();
  // Full (or closed): the chunk is dropped. The read task that calls this never waits for sound.
  (void)feed_.tryPush(std::vector<uint8_t>(pcm.begin(), pcm.end()));
  return base::ok();
}

void execPlayer::pump(std::stop_token stop) {
  base::setThreadName("audio-pump");
  for (;;) {
    std::optional<std::vector<uint8_t>> chunk = feed_.pop(stop);
    if (!chunk || stop.stop_requested()) return;  // chunks still queued are dropped
    auto written = cmd_->writeStdin(*chunk);
    if (written) continue;
    if (stop.stop_requested()) return;  // Close cut the write short: not a failure of the player
    std::lock_guard lock(failureMu_);
    failure_ = base::errorf("the system audio player stopped: %w", written.error());
    return;
  }
}

std::optional<base::Error> execPlayer::failure() const {
  std::lock_guard lock(failureMu_);
  return failure_;
}

}  // namespace audioout
