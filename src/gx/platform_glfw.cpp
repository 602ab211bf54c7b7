/*
 * Keeps a mutex-guarded snapshot of the attached GLFW windows, the screens, the key window and the
 * pointer, turned from GLFW's top-left coordinates into bottom-left ones measured from the primary
 * head. refresh() builds a whole new snapshot and swaps it in; the getters copy from it under the
 * lock and make no GLFW calls. setFrame() goes the other way: it passes the work to the queue,
 * converts back to top-left, moves the window and refreshes.
 */
#include "gx/platform_glfw.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

#include "gx/desktop_heads.h"
#include "gx/image.h"

namespace gx {

using platform::FrameRect;
using platform::PointD;
using platform::WindowInfo;

namespace {

constexpr int kFarthest = 32767;

}  // namespace

GlfwPlatform::GlfwPlatform(std::shared_ptr<platform::MainQueue> queue) : queue_(std::move(queue)) {}

// The handle must stay valid until detach(), as each refresh() asks it for its place and state.
void GlfwPlatform::attach(int number, GLFWwindow* handle, std::function<void()> redraw) {
  if (down_) return;
  entries_.push_back(Entry{number, handle, std::move(redraw)});
  refresh();
}

void GlfwPlatform::detach(int number) {
  std::erase_if(entries_, [number](const Entry& e) { return e.number == number; });
  refresh();
}

// The first head counts as the primary: its corner becomes the origin and its height the line y is
// flipped about.
GlfwPlatform::Primary GlfwPlatform::primaryOf(const std::vector<DesktopHead>& heads) {
  if (heads.empty()) return {};
  const HeadRect& first = heads.front().rect;
  return {first.position.x, first.position.y, first.size.y};
}

void GlfwPlatform::refresh() {
  if (down_) return;
  Snapshot next;
  std::vector<platform::DisplayRect> displays;
  const std::vector<DesktopHead> heads = desktopHeads();
  const Primary origin = primaryOf(heads);
  // The displays, the primary first.
  for (const DesktopHead& head : heads) {
    const int x = head.rect.position.x, y = head.rect.position.y, w = head.rect.size.x, h = head.rect.size.y;
    // With the primary at x 1920, a head at x 0 lands at -1920: places left of the primary are
    // negative.
    const FrameRect topLeft{double(x - origin.x), double(y - origin.y), double(w), double(h)};
    displays.push_back({x - origin.x, y - origin.y, w, h});
    next.screens.push_back(platform::bottomLeftFrame(topLeft, origin.height));
  }
  const double top = platform::primaryTop(next.screens);
  for (const Entry& e : entries_) {
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(e.handle, &x, &y);
    glfwGetWindowSize(e.handle, &w, &h);
    const bool visible = glfwGetWindowAttrib(e.handle, GLFW_VISIBLE) && !glfwGetWindowAttrib(e.handle, GLFW_ICONIFIED);
    const FrameRect topLeft{double(x - origin.x), double(y - origin.y), double(w), double(h)};
    next.windows.push_back(WindowInfo{e.number, visible, platform::bottomLeftFrame(topLeft, top)});
    // 0 means none found yet, so the first focused entry in attach order is kept.
    if (next.key == 0 && glfwGetWindowAttrib(e.handle, GLFW_FOCUSED)) next.key = e.number;
  }
  if (!entries_.empty()) {
    // GLFW tells the pointer relative to a window; any of ours gives the same global place.
    GLFWwindow* any = entries_.front().handle;
    int x = 0, y = 0;
    double cx = 0, cy = 0;
    glfwGetWindowPos(any, &x, &y);
    glfwGetCursorPos(any, &cx, &cy);
    next.mouse = platform::bottomLeftPoint(PointD{x + cx - origin.x, y + cy - origin.y}, top);
  } else {
    // This lock ends with the block, before the same mutex is taken again below.
    std::lock_guard lock(mutex_);
    next.mouse = snapshot_.mouse;  // no window to ask through: the last place known
  }
  // Published before the lock is taken, so mutex_ is not held during the call.
  displays_->publish(std::move(displays));
  std::lock_guard lock(mutex_);
  snapshot_ = std::move(next);
}

// down_ turns later attach(), refresh() and setFrame() calls into no-ops, so the emptied snapshot
// stays empty.
void GlfwPlatform::shutdown() {
  down_ = true;
  entries_.clear();
  displays_->publish({});
  std::lock_guard lock(mutex_);
  snapshot_ = Snapshot{};
}

std::vector<WindowInfo> GlfwPlatform::windows() const {
  std::lock_guard lock(mutex_);
  return snapshot_.windows;
}

std::optional<WindowInfo> GlfwPlatform::window(int number) const {
  std::lock_guard lock(mutex_);
  for (const WindowInfo& w : snapshot_.windows) {
    if (w.number == number) return w;
  }
  return std::nullopt;
}

int GlfwPlatform::keyWindow() const {
  std::lock_guard lock(mutex_);
  return snapshot_.key;
}

std::vector<FrameRect> GlfwPlatform::screens() const {
  std::lock_guard lock(mutex_);
  return snapshot_.screens;
}

PointD GlfwPlatform::mouseLocation() const {
  std::lock_guard lock(mutex_);
  return snapshot_.mouse;
}

bool GlfwPlatform::setFrame(int number, const FrameRect& frame) {
  bool done = false;
  // The lambda writes to a local by reference, which relies on runSync() returning only after it
  // has run.
  queue_->runSync([&] { done = setFrameOnMain(number, frame); });
  return done;
}

bool GlfwPlatform::setFrameOnMain(int number, const FrameRect& frame) {
  if (down_) return false;
  // A NaN would pass through the clamps below, and its conversion to int is undefined.
  if (!std::isfinite(frame.x) || !std::isfinite(frame.y) || !std::isfinite(frame.width) || !std::isfinite(frame.height))
    return false;
  const auto found = std::find_if(entries_.begin(), entries_.end(), [number](const Entry& e) { return e.number == number; });
  if (found == entries_.end()) return false;
  // A full-screen window owns its monitor's video mode: a new size would change that mode.
  if (glfwGetWindowMonitor(found->handle) != nullptr) return false;
  const Primary origin = primaryOf(desktopHeads());
  const FrameRect topLeft = platform::topLeftFrame(frame, origin.height);
  // A width of 0.4 rounds to 0 and is raised to 1.
  const auto side = [](double length) { return int(std::clamp(std::round(length), 1.0, double(Image::kMaxSide))); };
  // X11 keeps positions in 16 bits; anything farther is off every screen anyway.
  const auto at = [](double coordinate, int offset) {
    // Adding the offset undoes refresh()'s subtraction: -1920 with the primary at 1920 gives 0.
    return int(std::clamp(std::round(coordinate) + offset, double(-kFarthest), double(kFarthest)));
  };
  glfwSetWindowPos(found->handle, at(topLeft.x, origin.x), at(topLeft.y, origin.y));
  glfwSetWindowSize(found->handle, side(topLeft.width), side(topLeft.height));
  if (found->redraw) found->redraw();
  refresh();
  return true;
}

}  // namespace gx
