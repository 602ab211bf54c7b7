// gx::WindowMover: moves a window without decorations by the pointer's travel while a drag on
// its free bar area lasts — GLFW 3.3 has no system window move. Positions are in screen
// coordinates; the pointer is read from the window system at each step (not from the event),
// so the window's own movement never feeds back into the drag.
//
//   if (e.kind == gx::PointerKind::Press) mover.press(window);
//   if (e.kind == gx::PointerKind::Drag) mover.drag(window);
//   if (e.kind == gx::PointerKind::Release) mover.release();
//
// Thread: the window's (the UI thread).
#pragma once

#include <optional>

#include "gx/geom.h"

namespace gx {

class Window;

class WindowMover {
 public:
  // The drag starts: where the window and the pointer are now.
  void press(Window& window);
  // Moves the window so that it keeps its place under the pointer.
  void drag(Window& window);
  void release() { start_.reset(); }
  bool moving() const { return start_.has_value(); }

  // The same steps over plain values.
  void begin(Point windowPosition, PointF pointerOnScreen) { start_ = Start{windowPosition, pointerOnScreen}; }
  // The window's position for the pointer now; nothing when no drag is going on.
  std::optional<Point> follow(PointF pointerOnScreen) const;

 private:
  struct Start {
    Point window;
    PointF pointer;
  };
  std::optional<Start> start_;
};

}  // namespace gx
