#include "viewerapp/screen/pointer_moves.h"

#include "viewerapp/screen/input_messages.h"

namespace viewerapp {

void pointerMoves::sendMove(double x, double y) {
  std::lock_guard lock(moveMu);
  mvX = x;
  mvY = y;
  mvPending = true;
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

void moveFlusher(pointerMoves& moves, const moveLink& link, base::Clock& clock, std::stop_token stop,
                 base::Duration interval) {
  auto next = clock.now() + interval;
  while (clock.sleepUntil(next, stop)) {
    // Like a ticker: a tick that was missed is dropped, not made up.
    next += interval;
    if (const auto now = clock.now(); next <= now) next = now + interval;
    if (!link.isCurrent()) return;
    const auto position = moves.takePending();
    if (!position) continue;
    (void)link.sendCtrl(moveMessage(position->x, position->y));
  }
}

}  // namespace viewerapp
