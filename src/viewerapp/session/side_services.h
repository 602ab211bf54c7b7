// SideServices: the parts of a session beside the engine, reached through one seam, so that the
// session layer calls them without resting on the layer that holds them:
//
//   sound       startAudioPlayback (kAudioStart, on a task), stopAudioPlayback, resumeAudio
//               (after "accepted"), onAudio (channel 4)
//   clipboard   startClipboard (after "accepted"), stopClipboard, setClipboardText/Image
//               (kClipboard, kClipboardImage)
//   hand-over   handleHandover (kViewerList, kViewerMessage, kControlGranted,
//               kControlRequest); the panel's readers (Viewers, Lines, Others, Ask, Pending)
//               and senders (RequestControl, AnswerControlRequest, SendViewerMessage)
//   tunnels     addTunnel, removeTunnel, tunnelSnapshot (the route list and its form),
//               onTunnel (channel 5), closeTunnelStreams (every end of a link)
//   per target  resetForNewTarget (hand-over state emptied, tunnels removed, the sound's rate
//               forgotten)
//
// The session object owns one, made by AppServices::makeSide with a reference to the App; the
// program's is Side (viewerapp/side/side.h). Contract as for FileServices: never called with an App
// lock held.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"

#include "base/result.h"
#include "wire/msg.h"

namespace viewerapp {

// A tunnel as the route list shows it.
struct tunnelInfo {
  int localPort = 0;
  std::string target;  // "host:port" as seen from the host
  std::string status;  // "listening"
  bool operator==(const tunnelInfo&) const = default;
};

// Another viewer's open request for control.
struct controlAsk {
  uint64_t From = 0;  // the asker's viewer id
  std::string Name;
  std::string Why;    // may be empty
  bool operator==(const controlAsk&) const = default;
};

// One message between the viewers of a host.
struct viewerLine {
  std::string Name;
  std::string Text;
  base::WallTime At{};  // local time of arrival or sending
};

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
  virtual std::vector<wire::Viewer> Viewers() const = 0;
  virtual std::vector<viewerLine> Lines() const = 0;
  // The attached viewers other than this one.
  virtual int Others() const = 0;
  virtual std::optional<controlAsk> Ask() const = 0;
  // Whether this viewer's own request for control is open.
  virtual bool Pending() const = 0;
  virtual void RequestControl(const std::string& reason) = 0;
  // "watch", "leave" or "refuse".
  virtual void AnswerControlRequest(const std::string& answer) = 0;
  virtual void SendViewerMessage(const std::string& text) = 0;

  // A failure's text is what the tunnel form shows.
  virtual base::Status addTunnel(int localPort, const std::string& target) = 0;
  virtual void removeTunnel(int localPort) = 0;
  virtual std::vector<tunnelInfo> tunnelSnapshot() const = 0;
  virtual void onTunnel(std::span<const uint8_t> payload) = 0;
  virtual void closeTunnelStreams() = 0;

  virtual void resetForNewTarget() = 0;
};

}  // namespace viewerapp
