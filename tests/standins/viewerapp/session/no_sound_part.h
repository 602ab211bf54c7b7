// NoSoundPart: the remote-sound share of a session for tests that leave the sound out. Nothing
// is played; what the session hands it is counted, so a test can still see that the host's
// "audio-start" and its sound reached the part.
// Thread-safe: every field is an atomic (the calls come from the link's read task and others).
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "viewerapp/session/sound_part.h"

namespace viewerapp {

class NoSoundPart final : public SoundPart {
 public:
  void startAudioPlayback(int64_t sampleRate) override {
    starts.fetch_add(1);
    lastRate.store(sampleRate);
  }
  void stopAudioPlayback() override { stops.fetch_add(1); }
  void resumeAudio() override { resumes.fetch_add(1); }
  void onAudio(std::span<const uint8_t> pcm) override { soundBytes.fetch_add(pcm.size()); }

  std::atomic<int> starts{0};
  std::atomic<int64_t> lastRate{0};
  std::atomic<int> stops{0};
  std::atomic<int> resumes{0};
  std::atomic<size_t> soundBytes{0};
};

}  // namespace viewerapp
