#include "viewerapp/session/sound_side.h"

#include "viewerapp/session/app.h"
#include "wire/message_kinds.h"

namespace viewerapp {
namespace {

void closePlayer(const std::shared_ptr<audioout::Player>& player) {
  if (player) (void)player->Close();
}

wire::Msg audioRequest(bool on) {
  wire::Msg msg;
  msg.Kind = wire::kind::kAudio;
  msg.Value = on ? 1 : 0;  // 0 leaves the field out: the off request is the kind alone
  return msg;
}

}  // namespace

SoundSide::SoundSide(App& app, PlayerOpener open)
    : app_(app), open_(open ? std::move(open) : PlayerOpener([](int64_t rate) { return audioout::Open(rate); })) {}

SoundSide::~SoundSide() { stopAudioPlayback(); }

void SoundSide::startAudioPlayback(int64_t sampleRate) {
  std::shared_ptr<audioout::Player> old;
  {
    std::lock_guard lock(mu_);
    if (!app_.audioOn()) return;
    // The running player is kept when it plays at the rate asked for: a host that announces rate
    // after rate no player can play gets the one running at the default, not a restart each time.
    if (player_ && audioout::playableRate(sampleRate) == audioout::playableRate(audioRate_)) return;
    old = std::move(player_);
    audioRate_ = sampleRate;
  }
  closePlayer(old);

  auto opened = open_(sampleRate);
  if (!opened) return failed(base::format("remote sound: %v", opened.error()));

  std::shared_ptr<audioout::Player> replaced;
  bool stillOn = false;
  {
    std::lock_guard lock(mu_);
    stillOn = app_.audioOn();
    if (stillOn) {
      // Another kAudioStart may have stored its player meanwhile: one player runs per tab.
      replaced = std::exchange(player_, *opened);
      audioRate_ = sampleRate;
    }
  }
  closePlayer(replaced);
  if (!stillOn) return closePlayer(*opened);  // switched off while it started
  // The host's own figure, also when it is 0 or less and the player runs at the default.
  app_.logf("remote sound playing (%d Hz mono)", sampleRate);
}

void SoundSide::stopAudioPlayback() {
  std::shared_ptr<audioout::Player> player;
  {
    std::lock_guard lock(mu_);
    player = std::move(player_);
  }
  closePlayer(player);
}

void SoundSide::resumeAudio() {
  if (app_.audioOn()) (void)app_.sendCtrlOK(audioRequest(true));
}

void SoundSide::onAudio(std::span<const uint8_t> pcm) {
  std::shared_ptr<audioout::Player> player;
  {
    std::lock_guard lock(mu_);
    player = player_;
  }
  if (!player) return;  // before kAudioStart, or after a failure: dropped
  if (auto written = player->Write(pcm); !written)
    failed(base::format("remote sound stopped: %v", written.error()));
}

void SoundSide::resetForNewTarget() {
  std::lock_guard lock(mu_);
  audioRate_ = 0;
}

int64_t SoundSide::audioRate() const {
  std::lock_guard lock(mu_);
  return audioRate_;
}

bool SoundSide::playing() const {
  std::lock_guard lock(mu_);
  return player_ != nullptr;
}

void SoundSide::failed(std::string line) {
  app_.clearAudioOn();
  stopAudioPlayback();
  app_.logf("%s", line);
  (void)app_.sendCtrlOK(audioRequest(false));
}

std::string audioBtnLabel(bool on) { return on ? "Remote sound · on" : "Remote sound · off"; }

Color audioFg(bool on, Color offColor, Color onColor) { return on ? onColor : offColor; }

}  // namespace viewerapp
