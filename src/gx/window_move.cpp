/*
 * Works out each position from the drag's fixed starting pair, not from the previous step, so
 * rounding errors do not build up.
 */
#include "gx/window_move.h"

#include <cmath>

#include "gx/window.h"

namespace gx {

void WindowMover::press(Window& window) { begin(window.position(), window.pointerOnScreen()); }

void WindowMover::drag(Window& window) {
  const auto target = follow(window.pointerOnScreen());
  // Skips the move when the rounded target is where the window already is.
  if (target && *target != window.position()) window.setPosition(*target);
}

std::optional<Point> WindowMover::follow(PointF pointerOnScreen) const {
  if (!start_) return std::nullopt;
  const PointF travel = pointerOnScreen - start_->pointer;
  return start_->window + Point{int(std::lround(travel.x)), int(std::lround(travel.y))};
}

}  // namespace gx
