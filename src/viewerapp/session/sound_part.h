// SoundPart: the remote-sound share of a session's side services, as the session's Side object
// forwards it. startAudioPlayback runs on a task of its own (kAudioStart), onAudio on the
// link's read task (channel 4), the others on the window's task or the link's read task; an
// implementation guards its own state. The program's part is SoundSide (sound_side.h); tests
// that leave the sound out use NoSoundPart (tests/standins/viewerapp/session/no_sound_part.h).
#pragma once

#include <cstdint>
#include <span>

namespace viewerapp {

class SoundPart {
 public:
  virtual ~SoundPart() = default;

  virtual void startAudioPlayback(int64_t sampleRate) = 0;
  virtual void stopAudioPlayback() = 0;
  virtual void resumeAudio() = 0;
  virtual void onAudio(std::span<const uint8_t> pcm) = 0;

  // The session turns to another host: forget the host's sample rate (it becomes 0), so the next
  // host's kAudioStart decides it afresh. Nothing else about the sound changes here.
  virtual void resetForNewTarget() {}
};

}  // namespace viewerapp
