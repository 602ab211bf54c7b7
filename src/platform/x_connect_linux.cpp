/*
 * Opens XCB and Xlib connections one at a time, both under the same mutex.
 */
#include "platform/x_connect_linux.h"

#include <mutex>

#include <X11/Xlib.h>

namespace platform {
namespace {

std::mutex& connectMu() {
  // Built on first use, so it is ready even during static initialisation.
  static std::mutex mu;
  return mu;
}

}  // namespace

xcb_connection_t* connectX(const char* display, int* screen) {
  std::lock_guard lock(connectMu());
  return xcb_connect(display, screen);
}

Display* openXDisplay(const char* display) {
  std::lock_guard lock(connectMu());
  return XOpenDisplay(display);
}

}  // namespace platform
