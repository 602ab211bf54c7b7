#include "viewerapp/screen/pointer_moves.h"

#include "viewerapp/screen/input_messages.h"

namespace viewerapp {

void pointerMoves::sendMove(double x, double y) {
  bool wasPending;
  {
    std::lock_guard lock(moveMu);
    mvX = x;
    mvY = y;
    wasPending = mvPending;
    mvPending = true;
  }
  // Only the first position after a take wakes the flusher; the rest ride along.
  if (!wasPending) moveCv.notify_all();
}

pointerPosition pointerMoves::latest() {
  std::lock_guard lock(moveMu);
  return pointerPosition{mvX, mvY};
}

std::optional<pointerPosition> pointerMoves::takePending() {
  std::lock_guard lock(moveMu);
  if (!mvPending) return std::nullopt;
  mvPending = false;
  return pointerPosition{mvX, mvY};
}

bool pointerMoves::waitPending(std::stop_token stop) {
  std::unique_lock lock(moveMu);
  bool first = true;
  moveCv.wait(lock, stop, [&] {
    if (!first) ++wakeups_;
    first = false;
    return mvPending;
  });
  return mvPending && !stop.stop_requested();
}

uint64_t pointerMoves::waitWakeups() {
  std::lock_guard lock(moveMu);
  return wakeups_;
}

void moveFlusher(pointerMoves& moves, const moveLink& link, base::Clock& clock, std::stop_token stop,
                 base::Duration interval) {
  std::optional<base::SteadyTime> lastSent;
  while (moves.waitPending(stop)) {
    // The pace: what arrives within an interval of the last send waits for its end, and
    // collapses into the newest position meanwhile.
    if (lastSent && !clock.sleepUntil(*lastSent + interval, stop)) return;
    if (!link.isCurrent()) return;
    const auto position = moves.takePending();
    if (!position) continue;  // taken by another link's flusher
    lastSent = clock.now();
    (void)link.sendCtrl(moveMessage(position->x, position->y));
  }
}

}  // namespace viewerapp
