// A desktop for desk-window tests without a display: windows whose frames run on the headless
// harness, which record every window action, and a loop that delivers configuration events,
// frames and destroy events the way the toolkit's loop does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gx/headless.h"
#include "gx/window.h"
#include "platform/owning_thread.h"
#include "viewerapp/window/desk_services.h"

namespace viewerapp::desk_testing {

class FakeWindow final : public gx::Window {
 public:
  FakeWindow(gx::WindowOptions options, gx::WindowHandlers handlers, gx::Metric metric);

  // [SECTION] gx::Window
  gx::Invalidator invalidator() const override { return gx::Invalidator(redraw_); }
  void setTitle(const std::string& title) override { options.title = title; }
  void setSizeDp(float w, float h) override;
  void setMinSizeDp(float w, float h) override;
  void setDecorated(bool decorated) override;
  void setMode(gx::WindowMode mode) override;
  void setUiScale(float) override {}
  void minimize() override { setMode(gx::WindowMode::Minimized); }
  void raise() override {}
  void close() override { closeAsked = true; }
  gx::WindowMode mode() const override { return mode_; }
  gx::Point sizePx() const override { return harness_.options().size; }
  gx::Point position() const override { return position_; }
  void setPosition(gx::Point p) override;
  gx::PointF pointerOnScreen() const override { return pointerOnScreen_; }
  gx::Metric metric() const override { return harness_.options().metric; }
  int number() const override { return number_; }
  std::shared_ptr<platform::OnOwningThread> owningThread() const override { return owner_; }
  std::string clipboardText() const override { return {}; }
  void setClipboardText(std::string_view) override {}
  std::vector<uint8_t> readPixels(int, int, int, int) override { return {}; }
  gx::WindowCore& core() override { return harness_.core(); }

  // [SECTION] Driving it
  // One frame through the window's frame handler.
  void frame();
  void config();
  bool redrawPending() const { return redraw_->pending.load(); }
  gx::Harness& harness() { return harness_; }
  // Where the window system puts the pointer (screen coordinates).
  void setPointerOnScreen(gx::PointF p) { pointerOnScreen_ = p; }
  // Resizes the window as the user or the system would, with a configuration event to follow.
  void resizePx(gx::Point size);

  gx::WindowOptions options;
  gx::WindowHandlers handlers;
  std::vector<std::string> actions;  // "mode maximized", "decorated 0", "size 920x600", "move 10,20"
  bool closeAsked = false;
  bool configPending = true;
  bool destroyed = false;

 private:
  mutable gx::Harness harness_;
  std::shared_ptr<gx::RedrawState> redraw_;
  gx::WindowMode mode_ = gx::WindowMode::Windowed;
  gx::Point position_{};
  gx::Point windowedSize_{};
  gx::PointF pointerOnScreen_{};
  int number_ = 0;
  std::shared_ptr<platform::OnOwningThread> owner_;
};

class FakeDesktop final : public windowOpener {
 public:
  explicit FakeDesktop(gx::Metric metric = {}) : metric_(metric) {}

  base::Result<gx::Window*> open(const gx::WindowOptions& options, gx::WindowHandlers handlers) override;

  // One pass of the loop: configuration events, frames of windows that asked for one, then the
  // destroy event of every window asked to close. Returns the frames drawn.
  int pass();
  // Passes until no window asks for anything (at most maxPasses).
  int settle(int maxPasses = 24);

  std::vector<FakeWindow*> live() const;
  size_t liveCount() const { return live().size(); }
  // Opening fails while set.
  bool refuse = false;

 private:
  gx::Metric metric_;
  std::vector<std::unique_ptr<FakeWindow>> windows_;
};

}  // namespace viewerapp::desk_testing
