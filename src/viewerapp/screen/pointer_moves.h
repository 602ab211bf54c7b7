// pointerMoves: the session's latest pointer position as fractions of the picture, and the move
// flusher that sends it. The window task only records positions (sendMove); a task per link,
// moveFlusher, sends the latest one every 8 ms, so pointer moves cost at most 125 messages a
// second per session and the newest position always wins.
//
// The session object embeds one pointerMoves and starts moveFlusher on a task for each new
// link (connecting, hand-off to a new link), giving it the link seam below.
//
// Thread-safety: moveMu guards mvX, mvY and mvPending; it is held only to copy them.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

#include "base/clock.h"
#include "base/result.h"
#include "wire/msg.h"

namespace viewerapp {

inline constexpr auto kMoveFlushInterval = std::chrono::milliseconds(8);

struct pointerPosition {
  double x = 0;
  double y = 0;
};

class pointerMoves {
 public:
  // Records the position; sends nothing.
  void sendMove(double x, double y);
  // The latest position, pending or not (the release of held buttons uses it).
  pointerPosition latest();
  // The pending position, cleared; nothing when none was recorded since the last take.
  std::optional<pointerPosition> takePending();

 private:
  std::mutex moveMu;
  double mvX = 0;
  double mvY = 0;
  bool mvPending = false;
};

// The one link a flusher serves. Implemented by the session object over its session link:
//   isCurrent — whether this link is still the session's current link (under the App lock);
//   sendCtrl  — sends one control message on this very link (errors are ignored).
struct moveLink {
  std::function<bool()> isCurrent;
  std::function<base::Status(const wire::Msg&)> sendCtrl;
};

// The move task of one link: every interval (a ticker that skips missed ticks), ends once the
// link is no longer current or stop is requested; otherwise sends "move" with the pending
// position, if any. Runs on the task that calls it.
void moveFlusher(pointerMoves& moves, const moveLink& link, base::Clock& clock, std::stop_token stop,
                 base::Duration interval = kMoveFlushInterval);

}  // namespace viewerapp
