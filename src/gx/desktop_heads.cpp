#include "gx/desktop_heads.h"

#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>

// GLFW's X11 accessors (glfw3native.h declares them, but with its X11 side it also pulls in the
// RandR headers, which nothing here needs).
extern "C" {
Display* glfwGetX11Display(void);
::Window glfwGetX11Window(GLFWwindow* window);
}

#include <algorithm>

namespace gx {
namespace {

bool holds(const HeadRect& r, Point p) {
  return p.x >= r.position.x && p.x < r.position.x + r.size.x && p.y >= r.position.y && p.y < r.position.y + r.size.y;
}

HeadRect unionOf(const std::vector<HeadRect>& rects) {
  int x0 = rects.front().position.x, y0 = rects.front().position.y;
  int x1 = x0 + rects.front().size.x, y1 = y0 + rects.front().size.y;
  for (const HeadRect& r : rects) {
    x0 = std::min(x0, r.position.x);
    y0 = std::min(y0, r.position.y);
    x1 = std::max(x1, r.position.x + r.size.x);
    y1 = std::max(y1, r.position.y + r.size.y);
  }
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

std::vector<HeadRect> glfwMonitorRects(std::vector<GLFWmonitor*>& handles) {
  std::vector<HeadRect> rects;
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; i < count; ++i) {
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    if (mode == nullptr || mode->width <= 0 || mode->height <= 0) continue;
    HeadRect r{{0, 0}, {mode->width, mode->height}};
    glfwGetMonitorPos(monitors[i], &r.position.x, &r.position.y);
    rects.push_back(r);
    handles.push_back(monitors[i]);
  }
  return rects;
}

std::vector<HeadRect> askXinerama(Display* display) {
  int eventBase = 0, errorBase = 0;
  if (!XineramaQueryExtension(display, &eventBase, &errorBase) || !XineramaIsActive(display)) return {};
  int count = 0;
  XineramaScreenInfo* screens = XineramaQueryScreens(display, &count);
  std::vector<HeadRect> heads;
  for (int i = 0; i < count; ++i) {
    if (screens[i].width > 0 && screens[i].height > 0)
      heads.push_back({{screens[i].x_org, screens[i].y_org}, {screens[i].width, screens[i].height}});
  }
  if (screens != nullptr) XFree(screens);
  return heads;
}

// The Xinerama heads of GLFW's X display, screen 0 (the primary) first; empty when Xinerama is off.
// Asked once per connection: the heads of a server without RandR are fixed while it runs, and a
// server with RandR that grows a second display shows GLFW two monitors, when the heads are not
// asked for. Main thread only.
std::vector<HeadRect> xineramaHeads() {
  static Display* askedOf = nullptr;
  static std::vector<HeadRect> heads;
  Display* display = glfwGetX11Display();
  if (display == nullptr) return {};
  if (display != askedOf) {
    heads = askXinerama(display);
    askedOf = display;
  }
  return heads;
}

}  // namespace

ChosenHeads chooseHeads(const std::vector<HeadRect>& monitors, const std::vector<HeadRect>& xinerama) {
  ChosenHeads out;
  if (monitors.size() == 1 && xinerama.size() >= 2 && monitors.front() == unionOf(xinerama)) {
    out.displays = xinerama;
    out.monitorOf.assign(xinerama.size(), 0);
    return out;
  }
  out.displays = monitors;
  for (size_t i = 0; i < monitors.size(); ++i) out.monitorOf.push_back(i);
  return out;
}

std::vector<DesktopHead> desktopHeads() {
  std::vector<GLFWmonitor*> handles;
  const std::vector<HeadRect> monitors = glfwMonitorRects(handles);
  // Only a lone monitor can be the stand-in: with RandR's several monitors the X server is not asked.
  const ChosenHeads chosen = chooseHeads(monitors, monitors.size() == 1 ? xineramaHeads() : std::vector<HeadRect>{});
  std::vector<DesktopHead> heads;
  for (size_t i = 0; i < chosen.displays.size(); ++i) heads.push_back({chosen.displays[i], handles[chosen.monitorOf[i]]});
  return heads;
}

std::optional<DesktopHead> headUnder(Point point) {
  const std::vector<DesktopHead> heads = desktopHeads();
  if (heads.empty()) return std::nullopt;
  for (const DesktopHead& head : heads) {
    if (holds(head.rect, point)) return head;
  }
  return heads.front();
}

void placeOverHead(GLFWwindow* window, const DesktopHead& head) {
  Display* display = glfwGetX11Display();
  const ::Window handle = glfwGetX11Window(window);
  if (display == nullptr || handle == 0) return;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, handle, &attributes) || !attributes.override_redirect) return;
  const HeadRect& r = head.rect;
  if (attributes.x == r.position.x && attributes.y == r.position.y && attributes.width == r.size.x &&
      attributes.height == r.size.y) {
    return;
  }
  XMoveResizeWindow(display, handle, r.position.x, r.position.y, unsigned(r.size.x), unsigned(r.size.y));
  XFlush(display);
}

}  // namespace gx
