// The displays of the desktop as the toolkit's windows see them: rectangles in GLFW's screen
// coordinates (the X root window's), the primary first, each with the GLFW monitor that holds it.
//
// GLFW lists the monitors RandR reports. An X server without RandR — several screens joined by
// Xinerama, as multi-head desktops and nested test displays run — leaves GLFW one stand-in
// monitor the size of the whole desktop, with no place of its own: a window put in full screen on
// it lands wherever an unset position says (off every display), and the displays look like one.
// There the Xinerama heads are the displays, each held by the stand-in monitor.
//
//   for (const gx::DesktopHead& head : gx::desktopHeads()) ...
//   glfwSetWindowMonitor(window, head.monitor, ...);
//   gx::placeOverHead(window, head);   // where GLFW placed the window itself
//
// Thread: the main thread (GLFW's), except chooseHeads, which is plain data.
#pragma once

#include <optional>
#include <vector>

#include "gx/geom.h"

struct GLFWmonitor;
struct GLFWwindow;

namespace gx {

struct HeadRect {
  Point position{}, size{};
  bool operator==(const HeadRect&) const = default;
};

struct DesktopHead {
  HeadRect rect{};
  GLFWmonitor* monitor = nullptr;
};

// Which rectangles are the displays, given GLFW's monitors (the primary first) and the Xinerama
// heads of the X server (empty when it has none): the heads when GLFW has exactly one monitor and
// it covers just the union of two or more heads (the stand-in); otherwise the monitors. For each
// chosen display, the index of the GLFW monitor that holds it.
struct ChosenHeads {
  std::vector<HeadRect> displays;
  std::vector<size_t> monitorOf;
};
ChosenHeads chooseHeads(const std::vector<HeadRect>& monitors, const std::vector<HeadRect>& xineramaHeads);

// The displays now.
std::vector<DesktopHead> desktopHeads();
// The display that holds the point; the primary one when none does; none without displays.
std::optional<DesktopHead> headUnder(Point point);

// A window GLFW just put in full screen on `head`'s monitor covers exactly the head. Without a
// window manager that takes full screen, GLFW places the window itself (an override-redirect
// window) at the monitor's RandR place, which the stand-in lacks, and at the monitor's whole
// size; such a window is moved onto the head. A window a manager places is left to the manager.
void placeOverHead(GLFWwindow* window, const DesktopHead& head);

}  // namespace gx
