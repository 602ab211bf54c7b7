// SoundSide: the session's remote sound — plays what the host sends on channel 4 through an
// audioout player, following the host's kAudioStart and the tab's switch (App::audioOn).
//
//   toggled on → kAudio 1 (App::toggleAudio) → host kAudioStart 48000 → startAudioPlayback
//   opens a player at 48000 → onAudio writes each PCM payload → off, a failure or an end of the
//   link closes the player (an end keeps the switch, and resumeAudio asks again on "accepted").
//
// Failures of the player (none installed, it cannot start, it stops reading) switch sound off,
// say so in the session log and tell the host kAudio 0.
//
// Threads: startAudioPlayback on a task of its own per kAudioStart (two may overlap), onAudio
// and resumeAudio on the link's read task, stopAudioPlayback from the window's task, the read
// task and the ending paths. mu_ guards audioRate_ and player_; it comes before the App's `mu`
// (App::audioOn takes it) and is never held across opening, writing or closing a player, a log
// line or a send.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "audioout/audioout.h"
#include "viewerapp/kit/palette.h"
#include "viewerapp/session/sound_part.h"

namespace viewerapp {

class App;

// Starts a player at a rate (audioout::Open on the search path by default).
using PlayerOpener = std::function<base::Result<std::shared_ptr<audioout::Player>>(int64_t rate)>;

class SoundSide final : public SoundPart {
 public:
  explicit SoundSide(App& app, PlayerOpener open = {});
  ~SoundSide() override;

  void startAudioPlayback(int64_t sampleRate) override;
  void stopAudioPlayback() override;
  void resumeAudio() override;
  void onAudio(std::span<const uint8_t> pcm) override;
  void resetForNewTarget() override;

  // The rate of the player last started or starting; 0 before any.
  int64_t audioRate() const;
  bool playing() const;

 private:
  // Sound off after a failure: the switch cleared, the player closed, `line` logged, kAudio 0.
  void failed(std::string line);

  App& app_;
  const PlayerOpener open_;
  mutable std::mutex mu_;
  int64_t audioRate_ = 0;                     // guarded by mu_
  std::shared_ptr<audioout::Player> player_;  // guarded by mu_
};

// The fullscreen toolbox's sound button: "Remote sound · on" or "Remote sound · off".
std::string audioBtnLabel(bool on);
// Its text colour: `onColor` while sound is on, else `offColor`.
Color audioFg(bool on, Color offColor, Color onColor);

}  // namespace viewerapp
