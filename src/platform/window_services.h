// platform::WindowServices: the application's windows, the screens and the pointer as the
// window system sees them — window list in the system's order, visibility, key window, lookup
// by our own window number, frames (the outer frame; our windows have no decorations, so it is
// the content area), setting a frame, the screens with the primary first, and the mouse location.
// Everything is in bottom-left coordinates (screen_coords.h).
//
// The toolkit-backed implementation lives in gx (gx::App::windowServices); FakeWindowServices
// (tests/standins/platform) serves tests. The process-wide instance (setWindowServices) is what
// the native window helpers (native_window.h) use.
//
// Thread: every method may be called from any thread. Reads see a snapshot that the main thread
// keeps fresh; setFrame does its work on the main thread and waits for it.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/screen_coords.h"

namespace platform {

struct WindowInfo {
  int number = 0;  // ours, above 0, never reused within a process
  bool visible = false;
  FrameRect frame{};  // bottom-left coordinates

  bool operator==(const WindowInfo&) const = default;
};

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  // The application's windows in the system's order.
  virtual std::vector<WindowInfo> windows() const = 0;
  // The window of that number, if it is still there.
  virtual std::optional<WindowInfo> window(int number) const = 0;
  // The number of the window that takes the keyboard; 0 when none does.
  virtual int keyWindow() const = 0;
  // The frames of the screens, the primary screen first; empty when none can be read.
  virtual std::vector<FrameRect> screens() const = 0;
  virtual PointD mouseLocation() const = 0;
  // Sets the outer frame of the window and redraws it at once; false when there is no such
  // window (or the window system stopped).
  virtual bool setFrame(int number, const FrameRect& frame) = 0;
};

// Installs the process-wide services (null: none). Thread-safe.
void setWindowServices(std::shared_ptr<WindowServices> services);
// The installed services, or null.
std::shared_ptr<WindowServices> windowServices();

}  // namespace platform
