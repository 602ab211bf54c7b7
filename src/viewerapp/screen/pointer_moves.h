// pointerMoves: the session's latest pointer position as fractions of the picture, and the move
// flusher that sends it. The window task only records positions (sendMove); a task per link,
// moveFlusher, sends the latest one at most every 8 ms, so pointer moves cost at most 125
// messages a second per session and the newest position always wins.
//
// The flusher sleeps on a condition variable until a position is pending: a session whose
// pointer stands still costs no wake-up at all. While the pointer moves it sends at once when
// the last move went out an interval ago or more, else when that interval is over; positions
// recorded meanwhile collapse into the latest one.
//
// The session object embeds one pointerMoves and starts moveFlusher on a task for each new
// link (connecting, hand-off to a new link), giving it the link seam below and a stop token
// that fires when the link's read loop ends.
//
// Thread-safety: moveMu guards mvX, mvY, mvPending and the wake-up count; it is held only to
// copy them. moveCv is notified (outside moveMu) when a position becomes pending.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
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
  // Records the position and wakes a waiting flusher; sends nothing.
  void sendMove(double x, double y);
  // The latest position, pending or not (the release of held buttons uses it).
  pointerPosition latest();
  // The pending position, cleared; nothing when none was recorded since the last take.
  std::optional<pointerPosition> takePending();
  // Blocks until a position is pending (true) or stop is requested (false). Takes nothing.
  bool waitPending(std::stop_token stop);
  // How often a waitPending came out of its wait to look again (not counting the first look):
  // the flusher's wake-ups, which a still pointer must not cause.
  uint64_t waitWakeups();

 private:
  std::mutex moveMu;
  std::condition_variable_any moveCv;
  double mvX = 0;
  double mvY = 0;
  bool mvPending = false;
  uint64_t wakeups_ = 0;
};

// The one link a flusher serves. Implemented by the session object over its session link:
//   isCurrent — whether this link is still the session's current link (under the App lock);
//   sendCtrl  — sends one control message on this very link (errors are ignored).
struct moveLink {
  std::function<bool()> isCurrent;
  std::function<base::Status(const wire::Msg&)> sendCtrl;
};

// The move task of one link: waits for a pending position, keeps to at most one kMove per
// interval (measured on `clock` from the last one sent), then, while the link is current, sends
// the latest position. Ends when stop is requested (the link's read loop ended) or when it wakes
// to find the link no longer current, leaving a pending position to the next link's flusher.
// Runs on the task that calls it.
void moveFlusher(pointerMoves& moves, const moveLink& link, base::Clock& clock, std::stop_token stop,
                 base::Duration interval = kMoveFlushInterval);

}  // namespace viewerapp
