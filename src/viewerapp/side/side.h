// viewerapp/side: the parts of a session beside the engine, behind SideServices
// (session/side_services.h): port-forward tunnels (tunnels.h, frames in tunnel_frames.h), the
// multi-viewer hand-over (handover.h), and the remote sound and clipboard, which Side only
// forwards to the parts it holds (session/sound_part.h, session/clipboard_part.h).
//
// Side is the program's (withSessionParts, launch/session_parts.h, gives it to every session whose
// AppServices::makeSide is empty):
//
//   std::make_unique<Side>(app);                                     // the build's own parts
//   std::make_unique<Side>(app, SideOptions{.tunnels = {.answerWait = 1s}});  // a test's times
//
// Threads and locks: Side itself has no state of its own beyond its parts; each part guards
// its own (tunnels: its table lock; hand-over: its group lock). A part calls back into App
// (current link, session log, redraw) with none of its locks held, and App never calls a part
// with its `mu` held.
#pragma once

#include <memory>

#include "viewerapp/session/clipboard_part.h"
#include "viewerapp/session/side_services.h"
#include "viewerapp/session/sound_part.h"
#include "viewerapp/side/handover.h"
#include "viewerapp/side/tunnels.h"

namespace viewerapp {

class App;

struct SideOptions {
  tunnelTimes tunnels{};
  // The clock of the tunnels' waits and the hand-over's line times; the session's clock when null.
  base::Clock* clock = nullptr;
  // The sound and clipboard parts; the build's own (defaultSoundPart, defaultClipboardPart) when
  // null.
  std::unique_ptr<SoundPart> sound;
  std::unique_ptr<ClipboardPart> clipboard;
};

// The parts a Side is made with when it is given none (default_parts.cpp).
std::unique_ptr<SoundPart> defaultSoundPart(App& app);
std::unique_ptr<ClipboardPart> defaultClipboardPart(App& app);

class Side final : public SideServices {
 public:
  explicit Side(App& app, SideOptions options = {});
  ~Side() override;
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;

  void startAudioPlayback(int64_t sampleRate) override { sound_->startAudioPlayback(sampleRate); }
  void stopAudioPlayback() override { sound_->stopAudioPlayback(); }
  void resumeAudio() override { sound_->resumeAudio(); }
  void onAudio(std::span<const uint8_t> pcm) override { sound_->onAudio(pcm); }

  void startClipboard() override { clipboard_->startClipboard(); }
  void stopClipboard() override { clipboard_->stopClipboard(); }
  base::Status setClipboardText(const std::string& text) override { return clipboard_->setClipboardText(text); }
  base::Status setClipboardImage(const std::string& png) override { return clipboard_->setClipboardImage(png); }

  bool handleHandover(const wire::Msg& msg) override { return handover_.handleHandover(msg); }
  std::vector<wire::Viewer> Viewers() const override { return handover_.Viewers(); }
  std::vector<viewerLine> Lines() const override { return handover_.Lines(); }
  int Others() const override { return handover_.Others(); }
  std::optional<controlAsk> Ask() const override { return handover_.Ask(); }
  bool Pending() const override { return handover_.Pending(); }
  void RequestControl(const std::string& reason) override { handover_.RequestControl(reason); }
  void AnswerControlRequest(const std::string& answer) override { handover_.AnswerControlRequest(answer); }
  void SendViewerMessage(const std::string& text) override { handover_.SendViewerMessage(text); }

  base::Status addTunnel(int localPort, const std::string& target) override {
    return tunnels_.addTunnel(localPort, target);
  }
  void removeTunnel(int localPort) override { tunnels_.removeTunnel(localPort); }
  std::vector<tunnelInfo> tunnelSnapshot() const override { return tunnels_.tunnelSnapshot(); }
  void onTunnel(std::span<const uint8_t> payload) override { tunnels_.onTunnel(payload); }
  void closeTunnelStreams() override { tunnels_.closeTunnelStreams(); }

  // The hand-over state emptied, every tunnel removed (its streams ended), the sound's rate
  // forgotten.
  void resetForNewTarget() override;

 private:
  std::unique_ptr<SoundPart> sound_;
  std::unique_ptr<ClipboardPart> clipboard_;
  handover handover_;
  Tunnels tunnels_;  // last: its tasks end before the rest goes
};

}  // namespace viewerapp
