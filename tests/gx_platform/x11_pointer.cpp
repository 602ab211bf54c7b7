/*
 * Opens its own connection to the X server and warps the pointer through it, returning once the
 * server has handled the move.
 */
#include "x11_pointer.h"

#include <X11/Xlib.h>

namespace testx11 {

Pointer::Pointer() : display_(XOpenDisplay(nullptr)) {}

Pointer::~Pointer() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

void Pointer::moveTo(int x, int y) {
  auto* display = static_cast<Display*>(display_);
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
  XSync(display, False);
}

}  // namespace testx11
