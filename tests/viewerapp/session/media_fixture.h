// Sessions whose side services play sound and keep the clipboard through the real parts
// (SoundSide, ClipboardSide), the rest recorded; with stand-ins for a player and a way to see
// what a session sent.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "audioout/audioout.h"
#include "viewerapp/session/app_fixture.h"
#include "viewerapp/session/clipboard_side.h"
#include "viewerapp/session/sound_side.h"

namespace viewerapp::testing_support {

// SideServices over a sound part and a clipboard part; hand-over and tunnels are recorded.
class PartsSide final : public SideServices {
 public:
  PartsSide(std::unique_ptr<SoundPart> sound, std::unique_ptr<ClipboardPart> clip, std::shared_ptr<CallLog> log)
      : sound_(std::move(sound)), clip_(std::move(clip)), log_(std::move(log)) {}
  void startAudioPlayback(int64_t rate) override { sound_->startAudioPlayback(rate); }
  void stopAudioPlayback() override { sound_->stopAudioPlayback(); }
  void resumeAudio() override { sound_->resumeAudio(); }
  void onAudio(std::span<const uint8_t> pcm) override { sound_->onAudio(pcm); }
  void startClipboard() override { clip_->startClipboard(); }
  void stopClipboard() override { clip_->stopClipboard(); }
  base::Status setClipboardText(const std::string& text) override { return clip_->setClipboardText(text); }
  base::Status setClipboardImage(const std::string& png) override { return clip_->setClipboardImage(png); }
  bool handleHandover(const wire::Msg& msg) override {
    log_->add("handleHandover " + msg.Kind);
    return true;
  }
  void onTunnel(std::span<const uint8_t>) override { log_->add("onTunnel"); }
  void closeTunnelStreams() override { log_->add("closeTunnelStreams"); }
  void resetForNewTarget() override { sound_->resetForNewTarget(); }

  SoundSide& sound() { return static_cast<SoundSide&>(*sound_); }
  ClipboardSide& clip() { return static_cast<ClipboardSide&>(*clip_); }

 private:
  std::unique_ptr<SoundPart> sound_;
  std::unique_ptr<ClipboardPart> clip_;
  std::shared_ptr<CallLog> log_;
};

inline PartsSide& parts(App& app) { return static_cast<PartsSide&>(app.side()); }

// A player that keeps what it was given; `failWith` makes every write fail.
class FakePlayer final : public audioout::Player {
 public:
  base::Status Close() override {
    closed.store(true);
    return base::ok();
  }
  base::Status Write(std::span<const uint8_t> pcm) override {
    if (failWith) return base::fail(*failWith);
    written.fetch_add(pcm.size());
    return base::ok();
  }
  std::atomic<bool> closed{false};
  std::atomic<size_t> written{0};
  std::optional<base::Error> failWith;
};

// An opener that hands out FakePlayers, each only once the test lets it (release()), so a test
// can act while Open runs.
class GatedOpener {
 public:
  PlayerOpener opener() {
    return [this](int64_t) -> base::Result<std::shared_ptr<audioout::Player>> {
      auto player = std::make_shared<FakePlayer>();
      std::unique_lock lock(mutex_);
      ++waiting_;
      opened_.push_back(player);
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_ > 0; });
      --released_;
      --waiting_;
      return std::shared_ptr<audioout::Player>(player);
    };
  }
  bool waitForOpens(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kEventually, [&] { return waiting_ >= count; });
  }
  void release(int count) {
    std::lock_guard lock(mutex_);
    released_ += count;
    changed_.notify_all();
  }
  std::vector<std::shared_ptr<FakePlayer>> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0, released_ = 0;
  std::vector<std::shared_ptr<FakePlayer>> opened_;
};

}  // namespace viewerapp::testing_support
