// A session's side services left out: for tests about the engine, the files or the window that
// want no sound, clipboard, hand-over or tunnels beside them.
//
// Plays nothing, keeps no clipboard, ignores tunnel traffic and drops hand-over messages (saying
// so: handleHandover answers false). The pasteboard calls fail with "clipboard: not available in
// this build" and addTunnel with "tunnels: not available in this build", so the session log and
// the form say why nothing happened; the hand-over senders send nothing.
#pragma once

#include "base/result.h"
#include "viewerapp/session/side_services.h"

namespace viewerapp {

class DoNothingSideServices final : public SideServices {
 public:
  void startAudioPlayback(int64_t) override {}
  void stopAudioPlayback() override {}
  void resumeAudio() override {}
  void onAudio(std::span<const uint8_t>) override {}
  void startClipboard() override {}
  void stopClipboard() override {}
  base::Status setClipboardText(const std::string&) override {
    return base::fail("clipboard: not available in this build");
  }
  base::Status setClipboardImage(const std::string&) override {
    return base::fail("clipboard: not available in this build");
  }
  bool handleHandover(const wire::Msg&) override { return false; }
  std::vector<wire::Viewer> Viewers() const override { return {}; }
  std::vector<viewerLine> Lines() const override { return {}; }
  int Others() const override { return 0; }
  std::optional<controlAsk> Ask() const override { return std::nullopt; }
  bool Pending() const override { return false; }
  void RequestControl(const std::string&) override {}
  void AnswerControlRequest(const std::string&) override {}
  void SendViewerMessage(const std::string&) override {}
  base::Status addTunnel(int, const std::string&) override { return base::fail("tunnels: not available in this build"); }
  void removeTunnel(int) override {}
  std::vector<tunnelInfo> tunnelSnapshot() const override { return {}; }
  void onTunnel(std::span<const uint8_t>) override {}
  void closeTunnelStreams() override {}
  void resetForNewTarget() override {}
};

}  // namespace viewerapp
