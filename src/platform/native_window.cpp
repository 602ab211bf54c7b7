/*
 * Reads, sets and spans window frames through the installed WindowServices, which each call
 * fetches afresh. The services work in bottom-left coordinates, so the mouse and frame helpers
 * convert on the way in or out using the top of the primary screen. The span pair stays in the
 * services' own coordinates throughout and shares savedFrames, where entering stores a frame and a
 * successful exit removes it.
 */
#include "platform/native_window.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "platform/window_services.h"

namespace platform {

namespace {

// Stops at the second visible window, so an empty result means either none or several.
std::optional<WindowInfo> onlyVisibleWindow(const WindowServices& services) {
  std::optional<WindowInfo> found;
  for (const WindowInfo& window : services.windows()) {
    if (!window.visible) continue;
    if (found) return std::nullopt;  // a second visible window: no single one
    found = window;
  }
  return found;
}

// The frames windows had before they were spanned, by window number (bottom-left coordinates).
std::mutex savedMutex;
std::map<intptr_t, FrameRect> savedFrames;  // guarded by savedMutex

// The smallest rectangle holding both; an empty rectangle adds nothing.
FrameRect unite(const FrameRect& a, const FrameRect& b) {
  // Returning the other rectangle lets a union start from an empty one without pulling the origin
  // into it.
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  // Sizes come from the far edges: {0, 0, 1920, 1080} and {-1280, 0, 1280, 1024} span x from -1280
  // to 1920 and y from 0 to 1080, giving {-1280, 0, 3200, 1080}.
  const double x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// A key window number of 0 means there is none; a number that no longer resolves also falls
// through to the first window. Visibility plays no part here, unlike in onlyVisibleWindow.
std::optional<WindowInfo> spanTarget(const WindowServices& services) {
  if (const int key = services.keyWindow(); key != 0) {
    if (auto window = services.window(key)) return window;
  }
  const auto windows = services.windows();
  if (windows.empty()) return std::nullopt;
  return windows.front();
}

}  // namespace

void qvrMouse(int32_t* x, int32_t* y) {
  const auto services = windowServices();
  PointD location{};
  // Without services the location stays zero, so both outputs are written in every case.
  if (services != nullptr) {
    const auto screens = services->screens();
    location = topLeftPoint(services->mouseLocation(), primaryTop(screens));
  }
  *x = roundToInt32(location.x);
  *y = roundToInt32(location.y);
}

int qvrWindowFrame(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  const auto services = windowServices();
  if (services == nullptr) return 0;
  const auto window = onlyVisibleWindow(*services);
  if (!window) return 0;
  const auto screens = services->screens();
  const FrameRect frame = topLeftFrame(window->frame, primaryTop(screens));
  *x = roundToInt32(frame.x);
  *y = roundToInt32(frame.y);
  *width = roundToInt32(frame.width);
  *height = roundToInt32(frame.height);
  return 1;
}

int qvrSetWindowFrame(int32_t x, int32_t y, int32_t width, int32_t height) {
  const auto services = windowServices();
  if (services == nullptr) return 0;
  const auto window = onlyVisibleWindow(*services);
  if (!window) return 0;
  const auto screens = services->screens();
  const FrameRect frame = bottomLeftFrame(FrameRect{double(x), double(y), double(width), double(height)},
                                          primaryTop(screens));
  return services->setFrame(window->number, frame) ? 1 : 0;
}

intptr_t qvrSpanEnter() {
  const auto services = windowServices();
  if (services == nullptr) return 0;
  const auto window = spanTarget(*services);
  if (!window) return 0;
  FrameRect all{};
  for (const FrameRect& screen : services->screens()) all = unite(all, screen);
  // Still empty when there are no screens, or none with an area; leaving now means no frame is
  // saved.
  if (all.width <= 0 || all.height <= 0) return 0;
  const intptr_t number = window->number;
  {
    std::lock_guard lock(savedMutex);
    // On a second entry the window's current frame may already be the spanned one, and storing it
    // would lose the frame to go back to.
    savedFrames.try_emplace(number, window->frame);  // a frame saved before stays
  }
  if (!services->setFrame(window->number, all)) return 0;
  return number;
}

int qvrSpanExit(intptr_t number) {
  const auto services = windowServices();
  // 0 is what qvrSpanEnter returns on failure, so it is refused here; the upper bound keeps the
  // casts to int below from changing the number.
  if (services == nullptr || number <= 0 || number > INT32_MAX) return 0;
  if (!services->window(int(number))) return 0;
  FrameRect saved;
  {
    std::lock_guard lock(savedMutex);
    const auto found = savedFrames.find(number);
    if (found == savedFrames.end()) return 0;
    saved = found->second;
  }
  // The entry is erased only once the frame is back, so a failed exit can be tried again.
  if (!services->setFrame(int(number), saved)) return 0;
  std::lock_guard lock(savedMutex);
  savedFrames.erase(number);
  return 1;
}

}  // namespace platform
