// Top-level windows on the screen (GLFW + OpenGL 3), driven by the main thread's loop.
//
//   gx::App app;                                            // main thread; starts GLFW
//   if (!app.ok()) return fail(app.error());
//   gx::Window* w = *app.open({.title = "ZVN Viewer", .widthDp = 1100, .heightDp = 720, .decorated = false},
//       {.frame = [&](gx::Frame& f) { desk.layout(f.context()); },
//        .config = [&](gx::Window& w, const gx::ConfigEvent& e) { desk.onConfig(e); },
//        .drop = [&](gx::Window& w, const gx::DropEvent& e) { desk.onDrop(e); },
//        .destroy = [&](gx::Window& w, const gx::DestroyEvent& e) { desk.onDestroy(e); }});
//   gx::Invalidator redraw = w->invalidator();              // hand to background tasks
//   app.run();                                              // returns when the last window is gone
//
// Events: frame (one per drawn frame; see gx::Frame), configuration (mode, size, position, focus
// changed), files dropped (paths and the pointer position), destroy (the window is going away;
// its last event). A fault inside the frame handler drops that frame's operations, shows the
// window background and draws again (gx::WindowCore).
//
// Thread: everything here on the thread that made the App, except Invalidator.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "gx/core.h"
#include "platform/displays.h"
#include "platform/owning_thread.h"
#include "platform/window_services.h"
#include "gx/loop.h"
#include "gx/redraw.h"

namespace gx {

enum class WindowMode : uint8_t { Windowed, Maximized, Minimized, Fullscreen };

// "windowed", "maximized", "minimized", "fullscreen".
const char* modeName(WindowMode mode);

struct WindowOptions {
  std::string title = "ZVN Viewer";
  float widthDp = 1024, heightDp = 720;
  float minWidthDp = 0, minHeightDp = 0;  // 0: no minimum
  bool decorated = true;                  // the system's title bar and borders
  WindowMode mode = WindowMode::Windowed;
  Color background = kWhite;              // cleared to before drawing; shown after a failed frame
  float uiScale = 1;                      // multiplies the monitor's content scale
  bool visible = true;
};

struct ConfigEvent {
  WindowMode mode = WindowMode::Windowed;
  Point size{};      // pixels
  Point position{};  // screen coordinates of the content area's top-left
  bool focused = false;
};

struct DropEvent {
  std::vector<std::string> paths{};
  PointF position{};  // pixels in the window
};

struct DestroyEvent {
  std::optional<base::Error> error{};  // set when the window ended abnormally
};

class Window;

struct WindowHandlers {
  FrameHandler frame{};
  std::function<void(Window&, const ConfigEvent&)> config{};
  std::function<void(Window&, const DropEvent&)> drop{};
  std::function<void(Window&, const DestroyEvent&)> destroy{};
  // After a frame is drawn and before it is shown, with the window's GL context current
  // (screenshots, tests reading pixels).
  std::function<void(Window&)> rendered{};
};

struct Monitor {
  std::string name{};
  Point position{}, size{};          // screen coordinates
  Point workPosition{}, workSize{};  // without panels and docks
  float contentScale = 1;
};

class App;

class Window {
 public:
  virtual ~Window() = default;

  virtual Invalidator invalidator() const = 0;
  void invalidate() const { invalidator()(); }

  virtual void setTitle(const std::string& title) = 0;
  virtual void setSizeDp(float w, float h) = 0;
  virtual void setMinSizeDp(float w, float h) = 0;
  virtual void setDecorated(bool decorated) = 0;
  virtual void setMode(WindowMode mode) = 0;
  virtual void setUiScale(float scale) = 0;
  virtual void minimize() = 0;
  virtual void raise() = 0;
  // Asks the window to close: the destroy event follows on the loop's next pass.
  virtual void close() = 0;

  virtual WindowMode mode() const = 0;
  virtual Point sizePx() const = 0;
  virtual Point position() const = 0;
  virtual void setPosition(Point p) = 0;
  // The pointer in screen coordinates, asked of the window system now.
  virtual PointF pointerOnScreen() const = 0;
  virtual Metric metric() const = 0;

  // Our number for the window: above 0, never reused in the process (platform::WindowServices
  // knows the window by it).
  virtual int number() const = 0;
  // Runs functions on the UI thread for as long as the window lives (for callers on any thread).
  virtual std::shared_ptr<platform::OnOwningThread> owningThread() const = 0;

  virtual std::string clipboardText() const = 0;
  virtual void setClipboardText(std::string_view text) = 0;

  // Reads RGBA pixels of the drawn frame (bottom-up rows as OpenGL gives them); only inside the
  // `rendered` handler.
  virtual std::vector<uint8_t> readPixels(int x, int y, int w, int h) = 0;

  virtual WindowCore& core() = 0;
};

class App {
 public:
  // Starts GLFW on this thread (it becomes the UI thread).
  explicit App(base::Clock& clock = base::systemClock());
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // False when no display could be opened.
  bool ok() const;
  const base::Error& error() const;

  base::Result<Window*> open(const WindowOptions& options, WindowHandlers handlers);
  // Runs until every window is closed.
  void run();
  // One pass of the loop, waiting at most until `limit`.
  void runOnce(std::optional<base::SteadyTime> limit = std::nullopt);
  size_t windowCount() const;
  // For any thread: a function that closes every window as its own close() does (the destroy
  // events follow on the loop's next pass). It never waits, and does nothing once the App is gone.
  std::function<void()> windowCloser() const;
  std::vector<Monitor> monitors() const;
  // The windows, screens and pointer for any thread, kept fresh by this loop (bottom-left
  // coordinates; see platform/window_services.h). Empty once the App is gone.
  std::shared_ptr<platform::WindowServices> windowServices() const;
  // The monitors in global top-left points for capture, kept fresh by this loop.
  std::shared_ptr<const platform::Displays> displays() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace gx
