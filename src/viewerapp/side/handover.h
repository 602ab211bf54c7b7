// handover: the multi-viewer state of one session. Several viewers may be attached to one host;
// one has control. The host tells each viewer who is attached (kViewerList), what the others
// write (kViewerMessage), who asks for control (kControlRequest) and who got it
// (kControlGranted); this viewer asks, answers and writes. The grant itself comes from the host.
//
// Threads: handleHandover runs on the link's read task, the senders on the window's task (the
// panel's clicks), the readers on the window's task each frame. mu_ guards the four fields and is
// never held while a message is sent, a log line written or a redraw asked for.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "viewerapp/session/side_services.h"
#include "wire/msg.h"

namespace viewerapp {

// The messages between viewers keep this many lines.
inline constexpr size_t kViewerLines = 50;
// A name and a text the host hands over are kept fit to show and cut to these sizes
// (base::shownText): a name as chat keeps it, a text as long as a viewer's message field takes.
inline constexpr size_t kMaxViewerNameBytes = 256;
inline constexpr size_t kMaxViewerTextBytes = 4096;
// The panel lists at most this many of the host's viewers (in the host's order, this viewer's own
// entry always among them); Others counts those.
inline constexpr size_t kMaxViewers = 100;

class handover {
 public:
  struct Env {
    // Sends one control message on the current link; false when there is none or it failed.
    std::function<bool(const wire::Msg&)> send;
    std::function<void(const std::string&)> log;  // the session log
    std::function<void()> redraw;
    base::Clock* clock = nullptr;  // the time of a line; systemClock() when null
  };

  explicit handover(Env env);

  // [SECTION] Readers
  std::vector<wire::Viewer> Viewers() const;
  std::vector<viewerLine> Lines() const;
  int Others() const;
  std::optional<controlAsk> Ask() const;
  bool Pending() const;

  // [SECTION] Incoming
  // True when the kind is one of the four this group takes.
  bool handleHandover(const wire::Msg& msg);

  // [SECTION] Outgoing
  void RequestControl(const std::string& reason);
  void AnswerControlRequest(const std::string& answer);
  void SendViewerMessage(const std::string& text);

  // The session turned to another host: everything is forgotten.
  void reset();

 private:
  void appendLocked(viewerLine line);
  void log(const std::string& line) const;
  void redraw() const;

  const Env env_;
  base::Clock& clock_;

  mutable std::mutex mu_;
  std::vector<wire::Viewer> viewers_;  // (mu_)
  std::optional<controlAsk> ask_;      // (mu_)
  std::deque<viewerLine> lines_;       // (mu_) oldest first
  bool pending_ = false;               // (mu_)
};

}  // namespace viewerapp
