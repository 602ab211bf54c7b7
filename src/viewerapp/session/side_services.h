// SideServices: the parts of a session that other work builds beside the engine, reached through
// one seam so the engine can call them today:
//
//   sound       startAudioPlayback ("audio-start", on a task), stopAudioPlayback, resumeAudio
//               (after "accepted"), onAudio (channel 4)
//   clipboard   startClipboard (after "accepted"), stopClipboard, setClipboardText/Image
//               ("clipboard", "clipboard-image")
//   hand-over   handleHandover ("viewer-list", "viewer-message", "control-granted",
//               "control-request")
//   tunnels     onTunnel (channel 5), closeTunnelStreams (every end of a link)
//   per target  resetForNewTarget (hand-over state emptied, tunnels removed)
//
// The session object owns one, made by AppServices::makeSide with a reference to the App.
// Contract as for FileServices: never called with an App lock held. DoNothingSideServices stands
// in until those parts exist.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"
#include "wire/msg.h"

namespace viewerapp {

class SideServices {
 public:
  virtual ~SideServices() = default;

  virtual void startAudioPlayback(int64_t sampleRate) = 0;
  virtual void stopAudioPlayback() = 0;
  virtual void resumeAudio() = 0;
  virtual void onAudio(std::span<const uint8_t> pcm) = 0;

  virtual void startClipboard() = 0;
  virtual void stopClipboard() = 0;
  // Puts the host's clipboard on this machine's pasteboard.
  virtual base::Status setClipboardText(const std::string& text) = 0;
  virtual base::Status setClipboardImage(const std::string& png) = 0;

  // One of the four hand-over kinds. True when the message was taken in; false when it was
  // dropped (the caller notes that in the quiet log).
  virtual bool handleHandover(const wire::Msg& msg) = 0;

  virtual void onTunnel(std::span<const uint8_t> payload) = 0;
  virtual void closeTunnelStreams() = 0;

  virtual void resetForNewTarget() = 0;
};

// Plays nothing, keeps no clipboard, ignores tunnel traffic and drops hand-over messages (saying
// so: handleHandover answers false). The pasteboard calls fail with "clipboard: not available in
// this build" so the session log says why nothing happened.
class DoNothingSideServices final : public SideServices {
 public:
  void startAudioPlayback(int64_t) override {}
  void stopAudioPlayback() override {}
  void resumeAudio() override {}
  void onAudio(std::span<const uint8_t>) override {}
  void startClipboard() override {}
  void stopClipboard() override {}
  base::Status setClipboardText(const std::string&) override;
  base::Status setClipboardImage(const std::string&) override;
  bool handleHandover(const wire::Msg&) override { return false; }
  void onTunnel(std::span<const uint8_t>) override {}
  void closeTunnelStreams() override {}
  void resetForNewTarget() override {}
};

}  // namespace viewerapp
