/*
 * Simulates windows and their event loop for tests, with no display. Setters on a window write
 * down the action, change the stored state and leave a flag or a redraw request behind; nothing
 * reaches the handlers at that point. A later pass of the desktop turns those marks into
 * configuration events, frames and destroy events, in that order for a given window. Repeated
 * passes let handlers that ask for more work settle down.
 */
#include "fake_desktop.h"

#include <cmath>

#include "base/format.h"

namespace viewerapp::desk_testing {
namespace {

// The test's thread owns every fake window: functions run at once.
class runHere final : public platform::OnOwningThread {
 public:
  // Runs the function before returning, so a caller sees its effects at once and nothing is queued
  // for a later pass.
  void Run(const std::function<void()>& function) override { function(); }
};

int nextWindowNumber() {
  static int number = 0;
  return ++number;
}

}  // namespace

// The harness size is computed from the member `options`, not from the moved-from `o`; this relies
// on `options` being declared before `harness_`. At 1.5 px per dp, 920x600 dp becomes 1380x900 px.
FakeWindow::FakeWindow(gx::WindowOptions o, gx::WindowHandlers h, gx::Metric metric)
    : options(std::move(o)), handlers(std::move(h)),
      harness_(gx::Harness::Options{.size = {int(std::lround(options.widthDp * metric.pxPerDp)),
                                             int(std::lround(options.heightDp * metric.pxPerDp))},
                                    .metric = metric,
                                    .background = options.background}),
      redraw_(std::make_shared<gx::RedrawState>()), mode_(options.mode), number_(nextWindowNumber()),
      owner_(std::make_shared<runHere>()) {
  windowedSize_ = harness_.options().size;
}

void FakeWindow::setSizeDp(float w, float h) {
  actions.push_back(base::format("size %vx%v", w, h));
  const gx::Metric m = metric();
  harness_.options().size = {int(std::lround(w * m.pxPerDp)), int(std::lround(h * m.pxPerDp))};
  configPending = true;
}

void FakeWindow::setMinSizeDp(float w, float h) { actions.push_back(base::format("min %vx%v", w, h)); }

void FakeWindow::setDecorated(bool decorated) { actions.push_back(base::format("decorated %d", decorated ? 1 : 0)); }

void FakeWindow::setMode(gx::WindowMode mode) {
  actions.push_back(std::string("mode ") + gx::modeName(mode));
  if (mode == mode_) return;
  // Saved only when leaving Windowed, so going from Maximized to Fullscreen and then back still
  // restores the last windowed size.
  if (mode_ == gx::WindowMode::Windowed) windowedSize_ = harness_.options().size;
  mode_ = mode;
  if (mode == gx::WindowMode::Windowed) harness_.options().size = windowedSize_;
  configPending = true;
  redraw_->request();
}

void FakeWindow::setPosition(gx::Point p) {
  actions.push_back(base::format("move %d,%d", p.x, p.y));
  position_ = p;
  configPending = true;
}

void FakeWindow::resizePx(gx::Point size) {
  harness_.options().size = size;
  configPending = true;
  redraw_->request();
}

void FakeWindow::frame() {
  // Taken before the handler runs, so a redraw requested while drawing stays for a later pass.
  redraw_->take();
  harness_.frame([this](gx::Frame& f) {
    if (handlers.frame) handlers.frame(f);
  });
}

void FakeWindow::config() {
  // Cleared first: a handler that resizes or moves the window sets it again and gets another
  // event.
  configPending = false;
  if (handlers.config) {
    handlers.config(*this, gx::ConfigEvent{.mode = mode_, .size = sizePx(), .position = position_, .focused = true});
  }
}

base::Result<gx::Window*> FakeDesktop::open(const gx::WindowOptions& options, gx::WindowHandlers handlers) {
  if (refuse) return base::fail("gx: cannot create a window (refused by the test)");
  // The desktop owns the window; holding it by unique_ptr keeps the returned pointer valid when
  // the vector grows.
  windows_.push_back(std::make_unique<FakeWindow>(options, std::move(handlers), metric_));
  return windows_.back().get();
}

int FakeDesktop::pass() {
  int frames = 0;
  // A copy: a frame may open windows.
  std::vector<FakeWindow*> current;
  for (auto& w : windows_) current.push_back(w.get());
  for (FakeWindow* w : current) {
    if (w->destroyed) continue;
    if (w->closeAsked) continue;
    if (w->configPending) w->config();
    if (w->redrawPending() || w->core().wantsFrame() || w->harness().core().hasQueuedInput()) {
      w->frame();
      ++frames;
    }
  }
  // Closing waits until the frames are done, so a window closed by another one's frame is still
  // destroyed in this pass.
  for (FakeWindow* w : current) {
    if (!w->closeAsked || w->destroyed) continue;
    // Set before the handler runs, so live() no longer lists this window if the handler asks.
    w->destroyed = true;
    if (w->handlers.destroy) w->handlers.destroy(*w, gx::DestroyEvent{});
  }
  return frames;
}

int FakeDesktop::settle(int maxPasses) {
  int frames = 0;
  for (int i = 0; i < maxPasses; ++i) {
    const int drawn = pass();
    frames += drawn;
    bool busy = false;
    for (FakeWindow* w : live()) busy = busy || w->configPending || w->redrawPending() || w->closeAsked;
    // Both checks are needed: a pass may draw nothing and yet leave a window with a new
    // configuration event, for example one opened by a destroy handler.
    if (drawn == 0 && !busy) break;
  }
  return frames;
}

std::vector<FakeWindow*> FakeDesktop::live() const {
  std::vector<FakeWindow*> out;
  for (auto& w : windows_) {
    if (!w->destroyed) out.push_back(w.get());
  }
  return out;
}

}  // namespace viewerapp::desk_testing
