// AreaPresent: shows one rectangle of a window's back buffer on screen without swapping, so that
// a frame in which only an animation's area changed is drawn and copied for that area alone (the
// rest of the window keeps what the last whole frame showed). On X11 with GLX it is
// GLX_MESA_copy_sub_buffer, which Mesa offers (the software renderer of a virtual display among
// them); where the extension is missing, `make` gives nothing and windows draw whole frames.
//
// Thread: the UI thread, with the window's GL context current.
#pragma once

#include <memory>

#include "gx/geom.h"

struct GLFWwindow;

namespace gx {

class AreaPresent {
 public:
  // Nothing when the window's context cannot copy part of its back buffer to the screen.
  static std::unique_ptr<AreaPresent> make(GLFWwindow* window);
  virtual ~AreaPresent() = default;
  // Copies `area` (window pixels, top-left origin) of the back buffer of a window `height` pixels
  // high to the screen.
  virtual void show(RectF area, int height) = 0;
};

// `area` grown to whole pixels and kept inside a window of `size`; empty when nothing is left.
RectF wholePixels(RectF area, Point size);

}  // namespace gx
