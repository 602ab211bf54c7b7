#include "platform/native_window.h"

#include <optional>

#include "platform/window_services.h"

namespace platform {

namespace {

std::optional<WindowInfo> onlyVisibleWindow(const WindowServices& services) {
  std::optional<WindowInfo> found;
  for (const WindowInfo& window : services.windows()) {
    if (!window.visible) continue;
    if (found) return std::nullopt;  // a second visible window: no single one
    found = window;
  }
  return found;
}

}  // namespace

void qvrMouse(int32_t* x, int32_t* y) {
  const auto services = windowServices();
  PointD location{};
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

}  // namespace platform
