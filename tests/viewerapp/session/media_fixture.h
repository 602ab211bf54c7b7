// Sessions whose side services (Side) play sound and keep the clipboard through the parts a test
// makes (SoundSide, ClipboardSide with its own opener or clipboard); stand-in players.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "audioout/audioout.h"
#include "viewerapp/session/app_fixture.h"
#include "viewerapp/session/clipboard_side.h"
#include "viewerapp/session/no_clipboard_part.h"
#include "viewerapp/session/no_sound_part.h"
#include "viewerapp/session/sound_side.h"
#include "viewerapp/side/side.h"

namespace viewerapp::testing_support {

// The parts a session's Side was made with, as plain pointers the test reads (the Side owns them).
struct MediaParts {
  SoundSide* soundPart = nullptr;
  ClipboardSide* clipPart = nullptr;
  SoundSide& sound() { return *soundPart; }
  ClipboardSide& clip() { return *clipPart; }
};

inline std::mutex& mediaPartsMutex() {
  static std::mutex mutex;
  return mutex;
}
inline std::map<const App*, MediaParts>& mediaParts() {
  static std::map<const App*, MediaParts> parts;
  return parts;
}

// The session's real side services (Side) with the given sound and clipboard parts; a null part
// is the silent one.
inline std::unique_ptr<SideServices> sideWith(App& app, std::unique_ptr<SoundSide> sound,
                                              std::unique_ptr<ClipboardSide> clip) {
  {
    std::lock_guard lock(mediaPartsMutex());
    mediaParts()[&app] = {sound.get(), clip.get()};
  }
  SideOptions options;
  if (sound) {
    options.sound = std::move(sound);
  } else {
    options.sound = std::make_unique<NoSoundPart>();
  }
  if (clip) {
    options.clipboard = std::move(clip);
  } else {
    options.clipboard = std::make_unique<NoClipboardPart>();
  }
  return std::make_unique<Side>(app, std::move(options));
}

inline MediaParts parts(App& app) {
  std::lock_guard lock(mediaPartsMutex());
  return mediaParts()[&app];
}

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
