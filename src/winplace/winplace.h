// winplace: the viewer's window on the screens. It reads and sets the outer frame of the
// application's only visible window (the native helpers of platform/native_window.h), lists
// the screens (capture's displays) and the screen under the pointer, and applies the rules of
// wingeom to a live window. It draws nothing and decides nothing about when to place: the
// window that is placed does (the desk window's deskPlacement).
//
//   winplace::install(app.windowServices(), app.displays());     // once, at start-up
//   winplace::Window window(gxWindow->owningThread());
//   if (auto frame = window.Restore("viewer")) ...               // moved to the remembered frame
//   window.Remember("viewer");                                   // records where it is now
//
// All rectangles are in global top-left screen points. Thread: any; Frame and Move of Window
// run their platform work on the window's owning thread and wait for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "platform/displays.h"
#include "platform/owning_thread.h"
#include "platform/window_services.h"
#include "wingeom/rect.h"
#include "wingeom/store.h"

namespace winplace {

using Rect = wingeom::Rect;
using Point = wingeom::Point;
using OnOwningThread = platform::OnOwningThread;

inline const base::Error kEmptyRectangle{"winplace: refusing to move a window to an empty rectangle"};
inline const base::Error kNoWindowToPlace{"winplace: no window to place"};
inline const base::Error kNotOnScreen{"winplace: no window of ours is on screen"};
inline const base::Error kLoopNeverRan{
    "winplace: the window loop never ran the placement — the window is closing, or its toolkit stopped hopping"};

// Installs the window services and the display source the viewer's windows are found with.
void install(std::shared_ptr<platform::WindowServices> services, std::shared_ptr<const platform::Displays> displays);

// The rectangles of the active displays in the system's order, empty ones skipped.
std::vector<Rect> Screens();
// The index of the screen under the mouse; 0 when no screen holds it.
int Focused();

// The outer frame of the application's only visible window.
std::optional<Rect> frame();
// Moves the application's only visible window to the frame.
base::Status move(const Rect& frame);
// The mouse location.
Point pointer();

struct SizeDp {
  int32_t width = 0, height = 0;
  bool operator==(const SizeDp&) const = default;
};
// 80 % of the screen under the mouse, in dp; nothing when pixelsPerDp is not above 0, there
// are no screens, or the screen is too small.
std::optional<SizeDp> FirstSize(float pixelsPerDp);

// One window to act on, through the thread that owns it.
class Window {
 public:
  Window() = default;
  explicit Window(std::shared_ptr<OnOwningThread> owner, wingeom::Store& store = wingeom::processStore())
      : owner_(std::move(owner)), store_(&store) {}

  bool valid() const { return owner_ != nullptr; }
  // The geometry store the window records into.
  wingeom::Store& store() const { return *store_; }

  // The window's outer frame; nothing when the window is gone or not the only visible one.
  std::optional<Rect> Frame() const;
  // kNotOnScreen for an invalid window, kLoopNeverRan when the owning thread did not run it,
  // else what move() says.
  base::Status Move(const Rect& frame) const;
  // Records the window's outer frame under the name (PutFrame), when it can be read.
  void Remember(std::string_view name) const;
  // Moves the window to its remembered frame, or to the centred 80 % of the screen under the
  // mouse when there is none (or this run started without one); the frame it moved to.
  std::optional<Rect> Restore(std::string_view name) const;

 private:
  std::shared_ptr<OnOwningThread> owner_;
  wingeom::Store* store_ = &wingeom::processStore();
};

}  // namespace winplace
