// What the desk windows need of the window geometry store and of window placement: the
// remembered size and mode of the window "viewer", recording its size and place, putting it back
// where it was, and forgetting everything. The store and the placement do the work; this seam
// lets the event loop be tested against a fake.
//
// Thread: any window task; implementations do their own locking.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace gx {
class Window;
}

namespace viewerapp {

// The name under which every desk window that may record its geometry stores it.
inline constexpr const char* kViewerGeometryName = "viewer";

struct storedGeometry {
  int w = 0, h = 0;
  std::string mode;  // "windowed", "maximized", "fullscreen" or ""
};

class deskGeometry {
 public:
  virtual ~deskGeometry() = default;

  // The valid record of the name (none after a reset request).
  virtual std::optional<storedGeometry> get(const std::string& name) = 0;
  // Stores a content size and a mode (no frame); the store keeps the frame it has and, for a
  // maximised or full-screen window, the size it has.
  virtual void putSize(const std::string& name, int w, int h, const std::string& mode) = 0;
  // Writes changed records to disk.
  virtual void flush() = 0;
  // Forgets everything and deletes the file.
  virtual void forget() = 0;
  // This run started without a usable record of the name (or a reset was requested).
  virtual bool fresh(const std::string& name) = 0;
  // A reset was requested in this process.
  virtual bool resetRequested() = 0;
  // Sets the reset flag and forgets everything.
  virtual void reset() = 0;
  // The main window opens maximised on the displays present now.
  virtual bool openMaximized(const std::string& name) = 0;

  // Records the window's outer frame under the name.
  virtual void remember(gx::Window& window, const std::string& name) = 0;
  // Moves the window to its remembered frame (or 80 % of the screen under the pointer); true
  // when it moved.
  virtual bool restore(gx::Window& window, const std::string& name) = 0;
  // 80 % of the screen under the pointer, in dp; none without screens.
  virtual std::optional<std::pair<float, float>> firstSize(float pxPerDp) = 0;
};

}  // namespace viewerapp
