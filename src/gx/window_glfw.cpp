// Windows on GLFW 3.3 with an OpenGL 3.3 core context each. Our own GLFW callbacks queue raw
// input into the window's core (Dear ImGui's GLFW backend assumes a single context, so it is not
// used); everything else is polled and dispatched by the loop on the UI thread.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <shared_mutex>

#include "base/format.h"
#include "gx/area_present.h"
#include "gx/cursor_image.h"
#include "gx/gl_renderer.h"
#include "gx/desktop_heads.h"
#include "gx/platform_glfw.h"
#include "gx/window.h"
#include "platform/pasteboard.h"

namespace gx {

namespace {

// One wheel notch scrolls this far.
constexpr float kScrollStepDp = 48;
// At most this many paths of one drop are passed on.
constexpr int kMaxDroppedPaths = 10000;

std::string& lastGlfwError() {
  static std::string text;
  return text;
}

void onGlfwError(int code, const char* description) {
  lastGlfwError() = base::format("glfw error %d: %s", code, description ? description : "");
}

// Wakes the loop from any thread for as long as GLFW is up.
struct Waker {
  std::shared_mutex mu;
  bool alive = true;  // guarded by mu
  void wake() {
    std::shared_lock lock(mu);
    if (alive) glfwPostEmptyEvent();
  }
};

class GlfwPump final : public EventPump {
 public:
  GlfwPump(base::Clock& clock, std::shared_ptr<Waker> waker) : clock_(clock), waker_(std::move(waker)) {}
  void waitUntil(std::optional<base::SteadyTime> deadline) override {
    if (!deadline) {
      glfwWaitEvents();
      return;
    }
    auto real = clock_.realDeadline(*deadline);
    double seconds = std::chrono::duration<double>(real - std::chrono::steady_clock::now()).count();
    if (seconds <= 0) glfwPollEvents();
    else glfwWaitEventsTimeout(seconds);
  }
  void poll() override { glfwPollEvents(); }
  void wake() override { waker_->wake(); }

 private:
  base::Clock& clock_;
  std::shared_ptr<Waker> waker_;
};

uint8_t buttonOf(int glfwButton) {
  switch (glfwButton) {
    case GLFW_MOUSE_BUTTON_LEFT: return kButtonPrimary;
    case GLFW_MOUSE_BUTTON_RIGHT: return kButtonSecondary;
    case GLFW_MOUSE_BUTTON_MIDDLE: return kButtonTertiary;
    default: return 0;
  }
}

}  // namespace

const char* modeName(WindowMode mode) {
  switch (mode) {
    case WindowMode::Maximized: return "maximized";
    case WindowMode::Minimized: return "minimized";
    case WindowMode::Fullscreen: return "fullscreen";
    default: return "windowed";
  }
}

class GlfwWindow;

struct App::Impl {
  base::Clock& clock;
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  std::unique_ptr<GlfwPump> pump;
  std::unique_ptr<Scheduler> scheduler;
  std::vector<std::unique_ptr<GlfwWindow>> windows;
  std::optional<base::Error> error;
  GLFWcursor* cursors[int(Cursor::None) + 1] = {};
  // Work other threads hand to this one, and the window services read from anywhere.
  std::shared_ptr<platform::MainQueue> mainQueue;
  std::shared_ptr<GlfwPlatform> platform;
  int nextWindowNumber = 1;
  // Set from any thread by windowCloser(): every window closes on the next pass.
  std::shared_ptr<std::atomic<bool>> closeAllAsked = std::make_shared<std::atomic<bool>>(false);

  explicit Impl(base::Clock& c) : clock(c) {
    std::weak_ptr<Waker> weak = waker;
    mainQueue = std::make_shared<platform::MainQueue>([weak] {
      if (auto w = weak.lock()) w->wake();
    });
    platform = std::make_shared<GlfwPlatform>(mainQueue);
  }
  GLFWcursor* cursor(Cursor c);
  void reap();
  // After each pass of the loop: queued work, closed windows, the snapshot for other threads.
  void afterPass();
};

namespace {

// Runs functions for one window on the UI thread, while the window lives.
class GlfwOwningThread final : public platform::OnOwningThread {
 public:
  GlfwOwningThread(std::shared_ptr<platform::MainQueue> queue, std::shared_ptr<const bool> alive)
      : queue_(std::move(queue)), alive_(std::move(alive)) {}
  void Run(const std::function<void()>& function) override {
    queue_->runSync([&] {
      if (*alive_) function();  // read on the UI thread, where it is written
    });
  }

 private:
  std::shared_ptr<platform::MainQueue> queue_;
  std::shared_ptr<const bool> alive_;
};

}  // namespace

class GlfwWindow final : public Window, public LoopWindow, private Platform {
 public:
  GlfwWindow(App::Impl& app, GLFWwindow* window, const WindowOptions& options, WindowHandlers handlers)
      : app_(app), window_(window), options_(options), handlers_(std::move(handlers)),
        redraw_(std::make_shared<RedrawState>()), number_(app.nextWindowNumber++) {
    std::weak_ptr<Waker> waker = app.waker;
    redraw_->wake = [waker] {
      if (auto w = waker.lock()) w->wake();
    };
    glfwSetWindowUserPointer(window_, this);
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(1);
    core_ = std::make_unique<WindowCore>(static_cast<Platform&>(*this), nullptr);
    ImGuiContext* saved = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(core_->imgui());
    renderer_ = std::make_unique<GlRenderer>();
    ImGui::SetCurrentContext(saved);
    areaPresent_ = AreaPresent::make(window_);
    core_->setRenderer(renderer_.get());
    installCallbacks();
    mode_ = currentMode();
    app_.platform->attach(number_, window_, [redraw = redraw_] { redraw->request(); });
  }

  ~GlfwWindow() override {
    *alive_ = false;
    app_.platform->detach(number_);
    redraw_->alive = false;
    glfwMakeContextCurrent(window_);
    {
      ImGuiContext* saved = ImGui::GetCurrentContext();
      ImGui::SetCurrentContext(core_->imgui());
      renderer_.reset();  // GL objects of this window only, with its own contexts current
      ImGui::SetCurrentContext(saved == core_->imgui() ? nullptr : saved);
    }
    core_.reset();
    glfwDestroyWindow(window_);
  }

  bool ok() const { return renderer_ && renderer_->ok(); }

  // Until the first frame is ready (fonts built, the layout run) the window shows its background
  // rather than whatever the display had there.
  void paintBackground() {
    glfwMakeContextCurrent(window_);
    const Color& bg = options_.background;
    glClearColor(float(bg.r) / 255, float(bg.g) / 255, float(bg.b) / 255, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(window_);
  }

  // [SECTION] Window
  Invalidator invalidator() const override { return Invalidator(redraw_); }
  void setTitle(const std::string& title) override { glfwSetWindowTitle(window_, title.c_str()); }
  void setSizeDp(float w, float h) override {
    float s = contentScale();
    glfwSetWindowSize(window_, std::max(1, int(std::lround(w * s))), std::max(1, int(std::lround(h * s))));
  }
  void setMinSizeDp(float w, float h) override {
    float s = contentScale();
    glfwSetWindowSizeLimits(window_, w > 0 ? int(std::lround(w * s)) : GLFW_DONT_CARE,
                            h > 0 ? int(std::lround(h * s)) : GLFW_DONT_CARE, GLFW_DONT_CARE, GLFW_DONT_CARE);
  }
  void setDecorated(bool decorated) override { glfwSetWindowAttrib(window_, GLFW_DECORATED, decorated ? GLFW_TRUE : GLFW_FALSE); }
  void setMode(WindowMode mode) override;
  void setUiScale(float scale) override {
    options_.uiScale = std::clamp(scale, 0.25f, 8.0f);
    redraw_->request();
  }
  void minimize() override { glfwIconifyWindow(window_); }
  void raise() override {
    glfwShowWindow(window_);
    glfwFocusWindow(window_);
  }
  // The close is taken on the loop's next pass: that pass must come without waiting for input.
  void close() override {
    closeRequested_ = true;
    redraw_->request();
  }
  WindowMode mode() const override { return currentMode(); }
  Point sizePx() const override {
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    return {w, h};
  }
  Point position() const override {
    int x = 0, y = 0;
    glfwGetWindowPos(window_, &x, &y);
    return {x, y};
  }
  void setPosition(Point p) override { glfwSetWindowPos(window_, p.x, p.y); }
  PointF pointerOnScreen() const override {
    int x = 0, y = 0;
    double cx = 0, cy = 0;
    glfwGetWindowPos(window_, &x, &y);
    glfwGetCursorPos(window_, &cx, &cy);
    return {float(x + cx), float(y + cy)};
  }
  int number() const override { return number_; }
  std::shared_ptr<platform::OnOwningThread> owningThread() const override {
    return std::make_shared<GlfwOwningThread>(app_.mainQueue, alive_);
  }
  Metric metric() const override {
    float s = contentScale() * options_.uiScale;
    return {s, s};
  }
  // Not GLFW's clipboard: its read waits on the clipboard's owner for as long as that takes, on
  // this very thread.
  std::string clipboardText() const override {
    auto text = platform::processPasteboard().text();
    return text ? std::move(*text) : std::string();
  }
  void setClipboardText(std::string_view text) override { (void)platform::processPasteboard().setText(text); }
  std::vector<uint8_t> readPixels(int x, int y, int w, int h) override {
    std::vector<uint8_t> pixels;
    if (w <= 0 || h <= 0 || w > Image::kMaxSide || h > Image::kMaxSide) return pixels;
    pixels.resize(size_t(w) * size_t(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
  WindowCore& core() override { return *core_; }

  // [SECTION] LoopWindow
  RedrawState& redraw() override { return *redraw_; }
  std::optional<base::SteadyTime> wakeAt() const override { return core_->wakeAt(); }
  std::optional<base::SteadyTime> areaWakeAt() const override { return core_->areaWakeAt(); }
  bool hasInput() const override { return core_->hasQueuedInput(); }
  bool closing() const override { return closing_; }
  void dispatchEvents() override;
  void renderFrame(base::SteadyTime now) override { drawFrame(now, std::nullopt); }
  void renderAreaFrame(base::SteadyTime now) override { drawFrame(now, core_->dueArea(now)); }
  base::Duration frameInterval() const override { return frameInterval_; }

  void destroyed(const DestroyEvent& e) {
    if (handlers_.destroy) handlers_.destroy(*this, e);
  }

 private:
  // [SECTION] Platform
  void setClipboard(std::string_view text) override { setClipboardText(text); }
  std::string clipboard() override { return clipboardText(); }
  void requestFrame() override { redraw_->request(); }
  void setCursor(Cursor c) override {
    if (c == cursor_) return;
    cursor_ = c;
    if (c == Cursor::None) {
      glfwSetInputMode(window_, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
      return;
    }
    glfwSetInputMode(window_, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    glfwSetCursor(window_, app_.cursor(c));
  }

  float contentScale() const {
    float x = 1, y = 1;
    glfwGetWindowContentScale(window_, &x, &y);
    return x > 0 ? x : 1;
  }
  // Screen coordinates to framebuffer pixels.
  PointF toPixels(double x, double y) const {
    int ww = 0, wh = 0, fw = 0, fh = 0;
    glfwGetWindowSize(window_, &ww, &wh);
    glfwGetFramebufferSize(window_, &fw, &fh);
    float sx = ww > 0 ? float(fw) / float(ww) : 1, sy = wh > 0 ? float(fh) / float(wh) : 1;
    return {float(x) * sx, float(y) * sy};
  }
  // The refresh rate of the monitor the window is on (the one under its centre), when known.
  int refreshHz() const;
  WindowMode currentMode() const {
    if (glfwGetWindowMonitor(window_) != nullptr) return WindowMode::Fullscreen;
    if (glfwGetWindowAttrib(window_, GLFW_ICONIFIED)) return WindowMode::Minimized;
    if (glfwGetWindowAttrib(window_, GLFW_MAXIMIZED)) return WindowMode::Maximized;
    return WindowMode::Windowed;
  }
  static GlfwWindow* of(GLFWwindow* w) { return static_cast<GlfwWindow*>(glfwGetWindowUserPointer(w)); }
  void queue(RawEvent e) {
    e.time = app_.clock.now();
    core_->queue(e);
    redraw_->request();
  }
  void installCallbacks();
  // Lays the frame out and shows it: all of it, or only `area` when the window shows the last
  // whole frame at this size and can copy part of a frame to the screen (area_present.h).
  void drawFrame(base::SteadyTime now, std::optional<RectF> area);

  App::Impl& app_;
  GLFWwindow* window_;
  WindowOptions options_;
  WindowHandlers handlers_;
  std::shared_ptr<RedrawState> redraw_;
  const int number_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // UI thread
  std::unique_ptr<WindowCore> core_;
  std::unique_ptr<GlRenderer> renderer_;
  std::unique_ptr<AreaPresent> areaPresent_;  // null: whole frames only
  Point shownSize_{};                          // the size of the last whole frame shown
  bool closing_ = false;
  bool closeRequested_ = false;
  bool configDirty_ = true;
  std::vector<DropEvent> drops_;
  Cursor cursor_ = Cursor::Default;
  WindowMode mode_ = WindowMode::Windowed;
  base::Duration frameInterval_ = kDefaultFrameInterval;
  PointF lastPointer_;
  uint8_t mods_ = 0;
  Point windowedPos_{}, windowedSize_{};
};

void GlfwWindow::installCallbacks() {
  glfwSetCursorPosCallback(window_, [](GLFWwindow* w, double x, double y) {
    GlfwWindow* self = of(w);
    self->lastPointer_ = self->toPixels(x, y);
    self->queue({.kind = RawEvent::PointerMove, .pos = self->lastPointer_});
  });
  glfwSetCursorEnterCallback(window_, [](GLFWwindow* w, int entered) {
    if (!entered) of(w)->queue({.kind = RawEvent::PointerLeftWindow});
  });
  glfwSetMouseButtonCallback(window_, [](GLFWwindow* w, int button, int action, int mods) {
    GlfwWindow* self = of(w);
    uint8_t b = buttonOf(button);
    if (b == 0) return;
    self->mods_ = uint8_t(mods & 0xF);
    self->queue({.kind = RawEvent::PointerButton, .pos = self->lastPointer_, .button = b, .down = action == GLFW_PRESS,
                 .mods = self->mods_});
  });
  glfwSetScrollCallback(window_, [](GLFWwindow* w, double dx, double dy) {
    GlfwWindow* self = of(w);
    float step = self->metric().dpf(kScrollStepDp);
    // Wheel up (dy > 0) moves the content towards its start.
    self->queue({.kind = RawEvent::PointerScroll, .pos = self->lastPointer_,
                 .scroll = {float(-dx) * step, float(-dy) * step}, .mods = self->mods_});
  });
  glfwSetKeyCallback(window_, [](GLFWwindow* w, int key, int, int action, int mods) {
    GlfwWindow* self = of(w);
    if (key == GLFW_KEY_UNKNOWN) return;
    self->mods_ = uint8_t(mods & 0xF);
    self->queue({.kind = RawEvent::KeyChange, .down = action != GLFW_RELEASE, .key = Key(key), .mods = self->mods_,
                 .repeat = action == GLFW_REPEAT});
  });
  glfwSetCharCallback(window_, [](GLFWwindow* w, unsigned int codepoint) {
    of(w)->queue({.kind = RawEvent::Text, .ch = char32_t(codepoint)});
  });
  glfwSetWindowFocusCallback(window_, [](GLFWwindow* w, int focused) {
    GlfwWindow* self = of(w);
    self->queue({.kind = RawEvent::FocusChange, .down = focused != 0});
    self->configDirty_ = true;
  });
  glfwSetDropCallback(window_, [](GLFWwindow* w, int count, const char** paths) {
    GlfwWindow* self = of(w);
    DropEvent e;
    e.position = self->lastPointer_;
    for (int i = 0; i < std::min(count, kMaxDroppedPaths); ++i) {
      if (paths[i] != nullptr) e.paths.emplace_back(paths[i]);
    }
    self->drops_.push_back(std::move(e));
    self->redraw_->request();
  });
  glfwSetFramebufferSizeCallback(window_, [](GLFWwindow* w, int, int) {
    of(w)->configDirty_ = true;
    of(w)->redraw_->request();
  });
  glfwSetWindowPosCallback(window_, [](GLFWwindow* w, int, int) {
    of(w)->configDirty_ = true;
    of(w)->redraw_->request();
  });
  glfwSetWindowIconifyCallback(window_, [](GLFWwindow* w, int) {
    of(w)->configDirty_ = true;
    of(w)->redraw_->request();
  });
  glfwSetWindowMaximizeCallback(window_, [](GLFWwindow* w, int) {
    of(w)->configDirty_ = true;
    of(w)->redraw_->request();
  });
  glfwSetWindowContentScaleCallback(window_, [](GLFWwindow* w, float, float) {
    of(w)->configDirty_ = true;
    of(w)->redraw_->request();
  });
  glfwSetWindowRefreshCallback(window_, [](GLFWwindow* w) { of(w)->redraw_->request(); });
}

int GlfwWindow::refreshHz() const {
  GLFWmonitor* monitor = glfwGetWindowMonitor(window_);
  if (monitor == nullptr) {
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(window_, &x, &y);
    glfwGetWindowSize(window_, &w, &h);
    if (const auto head = headUnder({x + w / 2, y + h / 2})) monitor = head->monitor;
  }
  const GLFWvidmode* vm = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  return vm != nullptr ? vm->refreshRate : 0;
}

void GlfwWindow::setMode(WindowMode mode) {
  WindowMode current = currentMode();
  if (mode == current) return;
  if (current == WindowMode::Fullscreen) {
    glfwSetWindowMonitor(window_, nullptr, windowedPos_.x, windowedPos_.y, std::max(1, windowedSize_.x),
                         std::max(1, windowedSize_.y), 0);
  }
  switch (mode) {
    case WindowMode::Fullscreen: {
      glfwGetWindowPos(window_, &windowedPos_.x, &windowedPos_.y);
      glfwGetWindowSize(window_, &windowedSize_.x, &windowedSize_.y);
      const auto head = headUnder({windowedPos_.x + windowedSize_.x / 2, windowedPos_.y + windowedSize_.y / 2});
      const GLFWvidmode* vm = head ? glfwGetVideoMode(head->monitor) : nullptr;
      if (!vm) break;
      glfwSetWindowMonitor(window_, head->monitor, 0, 0, head->rect.size.x, head->rect.size.y, vm->refreshRate);
      placeOverHead(window_, *head);
      break;
    }
    case WindowMode::Maximized: glfwMaximizeWindow(window_); break;
    case WindowMode::Minimized: glfwIconifyWindow(window_); break;
    case WindowMode::Windowed:
      if (current == WindowMode::Maximized || current == WindowMode::Minimized) glfwRestoreWindow(window_);
      break;
  }
  configDirty_ = true;
  redraw_->request();
}

void GlfwWindow::dispatchEvents() {
  if (closeRequested_ || glfwWindowShouldClose(window_)) {
    closing_ = true;
    return;
  }
  if (configDirty_) {
    configDirty_ = false;
    mode_ = currentMode();
    frameInterval_ = std::max(frameIntervalFor(refreshHz()), minFrameIntervalOf(std::getenv(kMinFrameMsVariable)));
    if (handlers_.config) {
      handlers_.config(*this, ConfigEvent{.mode = mode_, .size = sizePx(), .position = position(),
                                          .focused = glfwGetWindowAttrib(window_, GLFW_FOCUSED) != 0});
    }
  }
  if (!drops_.empty()) {
    std::vector<DropEvent> drops = std::move(drops_);
    drops_.clear();
    for (const DropEvent& e : drops) {
      if (handlers_.drop) handlers_.drop(*this, e);
    }
  }
}

void GlfwWindow::drawFrame(base::SteadyTime now, std::optional<RectF> area) {
  glfwMakeContextCurrent(window_);
  Point size = sizePx();
  if (size.x <= 0 || size.y <= 0) return;  // minimised: nothing to draw
  FrameInfo info{.now = now, .size = size, .metric = metric()};
  FrameHandler handler = handlers_.frame ? handlers_.frame : FrameHandler([](Frame&) {});
  core_->runFrame(info, handler, options_.background);
  // A handler that resized its own window (putting it at its place, say) laid the frame out for
  // the old size: shown, that layout would sit in a corner of the window until the next frame,
  // which a loaded machine takes its time over, while clicks already land by the new one. Laid
  // out again at the new size instead; once.
  if (const Point resized = sizePx(); resized != size && resized.x > 0 && resized.y > 0) {
    size = resized;
    info.size = resized;
    info.metric = metric();
    core_->runFrame(info, handler, options_.background);
  }
  // Text at sizes the font atlas did not hold yet was laid out with stand-in glyphs (on a first
  // frame, with no font at all): build those sizes and lay the frame out again rather than show
  // it. Once only; anything still missing comes right with the next frame.
  if (core_->fonts().needsRebuild()) {
    core_->runFrame(info, handler, options_.background);
    area.reset();  // laid out again with new glyphs: anything may look different
  }
  // The area asked for last frame, and where this frame's animations are now.
  if (area) {
    if (const auto moved = core_->dueArea(base::SteadyTime::max())) area = area->unite(*moved);
    area = wholePixels(*area, size);
  }
  const bool partial = area && !area->empty() && areaPresent_ && !handlers_.rendered && size == shownSize_;
  // The handler may have opened a window, which made its own GL context current.
  glfwMakeContextCurrent(window_);
  glViewport(0, 0, size.x, size.y);
  const Color& bg = options_.background;
  glClearColor(float(bg.r) / 255, float(bg.g) / 255, float(bg.b) / 255, 1);
  if (partial) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(int(area->min.x), size.y - int(area->max.y), int(area->w()), int(area->h()));
  }
  glClear(GL_COLOR_BUFFER_BIT);
  ImGuiContext* saved = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(core_->imgui());
  renderer_->render(ImGui::GetDrawData(), partial ? area : std::nullopt);
  ImGui::SetCurrentContext(saved);
  if (partial) {
    glDisable(GL_SCISSOR_TEST);
    areaPresent_->show(*area, size.y);
  } else {
    if (handlers_.rendered) handlers_.rendered(*this);
    glfwSwapBuffers(window_);
    shownSize_ = size;
  }
  renderer_->endFrame();
}

// [SECTION] App

GLFWcursor* App::Impl::cursor(Cursor c) {
  int index = int(c);
  if (cursors[index] != nullptr || c == Cursor::Default) return cursors[index];
  if (c == Cursor::ResizeCorner || c == Cursor::Grabbing) {
    // GLFW 3.3 has no diagonal resize shape and no closed hand: our own images.
    CursorImage own = c == Cursor::ResizeCorner ? diagonalResizeCursor() : closedHandCursor();
    GLFWimage image{own.width, own.height, own.rgba.data()};
    cursors[index] = glfwCreateCursor(&image, own.hotX, own.hotY);
    if (cursors[index] != nullptr) return cursors[index];
  }
  int shape = GLFW_ARROW_CURSOR;
  switch (c) {
    case Cursor::Pointer: shape = GLFW_HAND_CURSOR; break;
    case Cursor::Text: shape = GLFW_IBEAM_CURSOR; break;
    case Cursor::ResizeColumn: shape = GLFW_HRESIZE_CURSOR; break;
    case Cursor::ResizeRow: shape = GLFW_VRESIZE_CURSOR; break;
    case Cursor::ResizeCorner: case Cursor::Crosshair: shape = GLFW_CROSSHAIR_CURSOR; break;  // no image: a cross
    case Cursor::Grab: case Cursor::Grabbing: shape = GLFW_HAND_CURSOR; break;
    default: break;
  }
  cursors[index] = glfwCreateStandardCursor(shape);
  return cursors[index];
}

void App::Impl::reap() {
  for (size_t i = 0; i < windows.size();) {
    if (!windows[i]->closing()) {
      ++i;
      continue;
    }
    std::unique_ptr<GlfwWindow> w = std::move(windows[i]);
    windows.erase(windows.begin() + std::ptrdiff_t(i));
    scheduler->remove(w.get());
    w->destroyed(DestroyEvent{});
  }
}

void App::Impl::afterPass() {
  if (closeAllAsked->exchange(false)) {
    for (auto& w : windows) w->close();
  }
  mainQueue->drain();
  reap();
  platform->refresh();
}

App::App(base::Clock& clock) : impl_(std::make_unique<Impl>(clock)) {
  glfwSetErrorCallback(onGlfwError);
  if (!glfwInit()) {
    impl_->error = base::Error(base::format("gx: cannot open a display (%s)", lastGlfwError()));
    impl_->waker->alive = false;
    impl_->mainQueue->stop();
    impl_->platform->shutdown();
    return;
  }
  impl_->pump = std::make_unique<GlfwPump>(clock, impl_->waker);
  impl_->scheduler = std::make_unique<Scheduler>(clock, *impl_->pump);
}

App::~App() {
  if (impl_->error) return;
  for (auto& w : impl_->windows) w->destroyed(DestroyEvent{});
  impl_->windows.clear();
  impl_->mainQueue->stop();
  impl_->platform->shutdown();
  for (GLFWcursor* c : impl_->cursors) {
    if (c != nullptr) glfwDestroyCursor(c);
  }
  {
    std::unique_lock lock(impl_->waker->mu);
    impl_->waker->alive = false;
  }
  glfwTerminate();
}

bool App::ok() const { return !impl_->error.has_value(); }

const base::Error& App::error() const {
  static const base::Error none("gx: no error");
  return impl_->error ? *impl_->error : none;
}

base::Result<Window*> App::open(const WindowOptions& options, WindowHandlers handlers) {
  if (impl_->error) return base::fail(*impl_->error);
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_DECORATED, options.decorated ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_MAXIMIZED, options.mode == WindowMode::Maximized ? GLFW_TRUE : GLFW_FALSE);
  float scale = 1;
  if (GLFWmonitor* primary = glfwGetPrimaryMonitor()) {
    float y = 1;
    glfwGetMonitorContentScale(primary, &scale, &y);
    if (scale <= 0) scale = 1;
  }
  int w = std::clamp(int(std::lround(options.widthDp * scale)), 1, Image::kMaxSide);
  int h = std::clamp(int(std::lround(options.heightDp * scale)), 1, Image::kMaxSide);
  lastGlfwError().clear();
  GLFWwindow* window = glfwCreateWindow(w, h, options.title.c_str(), nullptr, nullptr);
  if (window == nullptr) return base::fail(base::format("gx: cannot create a window (%s)", lastGlfwError()));
  auto gw = std::make_unique<GlfwWindow>(*impl_, window, options, std::move(handlers));
  if (!gw->ok()) return base::fail("gx: cannot set up OpenGL 3 for the window");
  if (options.visible) gw->paintBackground();
  if (options.minWidthDp > 0 || options.minHeightDp > 0) gw->setMinSizeDp(options.minWidthDp, options.minHeightDp);
  if (options.mode == WindowMode::Fullscreen || options.mode == WindowMode::Minimized) gw->setMode(options.mode);
  Window* result = gw.get();
  impl_->scheduler->add(gw.get());
  impl_->windows.push_back(std::move(gw));
  return result;
}

void App::runOnce(std::optional<base::SteadyTime> limit) {
  if (impl_->error) return;
  impl_->scheduler->runOnce(limit);
  glfwPollEvents();
  impl_->afterPass();
}

void App::run() {
  while (!impl_->error && !impl_->windows.empty()) {
    impl_->scheduler->runOnce();
    impl_->afterPass();
  }
}

size_t App::windowCount() const { return impl_->windows.size(); }

std::function<void()> App::windowCloser() const {
  std::weak_ptr<Waker> waker = impl_->waker;
  return [asked = impl_->closeAllAsked, waker] {
    asked->store(true);
    if (auto awake = waker.lock()) awake->wake();
  };
}

std::shared_ptr<platform::WindowServices> App::windowServices() const { return impl_->platform; }

std::shared_ptr<const platform::Displays> App::displays() const { return impl_->platform->displays(); }

std::vector<Monitor> App::monitors() const {
  std::vector<Monitor> out;
  if (impl_->error) return out;
  for (const DesktopHead& head : desktopHeads()) {
    Monitor m;
    const char* name = glfwGetMonitorName(head.monitor);
    m.name = name ? name : "";
    m.position = head.rect.position;
    m.size = head.rect.size;
    // A Xinerama head of the stand-in monitor (desktop_heads.h) has no work area GLFW knows: it
    // is all work area.
    const GLFWvidmode* vm = glfwGetVideoMode(head.monitor);
    if (vm != nullptr && vm->width == m.size.x && vm->height == m.size.y) {
      glfwGetMonitorWorkarea(head.monitor, &m.workPosition.x, &m.workPosition.y, &m.workSize.x, &m.workSize.y);
    } else {
      m.workPosition = m.position;
      m.workSize = m.size;
    }
    float y = 1;
    glfwGetMonitorContentScale(head.monitor, &m.contentScale, &y);
    out.push_back(m);
  }
  return out;
}

}  // namespace gx
