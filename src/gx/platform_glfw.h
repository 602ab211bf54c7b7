// gx::GlfwPlatform: the window services and the display list of platform/ over GLFW, for
// gx::App (window_glfw.cpp). Our windows have no decorations, so a window's outer frame is its
// content area. GLFW's screen coordinates (top-left origin at the corner of the X screen) are
// taken relative to the primary monitor and handed out in bottom-left coordinates
// (platform/screen_coords.h); the displays go out in top-left points for capture.
//
// Thread: GLFW is only ever called on the main thread — attach, detach, refresh, shutdown and
// the work of setFrame run there. Readers on other threads get the snapshot the main thread
// refreshed last (after every pass of the loop and every change made here). mutex_ guards
// snapshot_; entries_ and down_ belong to the main thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "gx/desktop_heads.h"
#include "platform/displays.h"
#include "platform/main_queue.h"
#include "platform/window_services.h"

struct GLFWwindow;

namespace gx {

class GlfwPlatform final : public platform::WindowServices {
 public:
  explicit GlfwPlatform(std::shared_ptr<platform::MainQueue> queue);

  // [SECTION] Main thread
  // A window joins the list (numbers grow: the list stays in opening order).
  void attach(int number, GLFWwindow* handle, std::function<void()> redraw);
  void detach(int number);
  // Reads the windows, the monitors and the pointer from GLFW and publishes them.
  void refresh();
  // GLFW is going away: nothing is called any more, and everything reads as empty.
  void shutdown();

  std::shared_ptr<const platform::Displays> displays() const { return displays_; }

  // [SECTION] WindowServices (any thread)
  std::vector<platform::WindowInfo> windows() const override;
  std::optional<platform::WindowInfo> window(int number) const override;
  int keyWindow() const override;
  std::vector<platform::FrameRect> screens() const override;
  platform::PointD mouseLocation() const override;
  bool setFrame(int number, const platform::FrameRect& frame) override;

 private:
  struct Entry {
    int number;
    GLFWwindow* handle;
    std::function<void()> redraw;
  };
  struct Snapshot {
    std::vector<platform::WindowInfo> windows;
    int key = 0;
    std::vector<platform::FrameRect> screens;  // bottom-left
    platform::PointD mouse{};                  // bottom-left
  };
  // The primary display's top-left corner in GLFW coordinates and its height.
  struct Primary {
    int x = 0, y = 0, height = 0;
  };

  bool setFrameOnMain(int number, const platform::FrameRect& frame);
  static Primary primaryOf(const std::vector<DesktopHead>& heads);

  const std::shared_ptr<platform::MainQueue> queue_;
  const std::shared_ptr<platform::PublishedDisplays> displays_ = std::make_shared<platform::PublishedDisplays>();
  std::vector<Entry> entries_;  // main thread
  bool down_ = false;           // main thread

  mutable std::mutex mutex_;
  Snapshot snapshot_;  // guarded by mutex_
};

}  // namespace gx
