#include "gx/area_present.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

// GLFW's X11 and GLX accessors (glfw3native.h would pull in headers of X extensions this build
// has no need of). The display is Xlib's Display; a GLX window is an X id.
struct _XDisplay;
extern "C" {
_XDisplay* glfwGetX11Display(void);
unsigned long glfwGetGLXWindow(GLFWwindow* window);
}

namespace gx {
namespace {

using CopySubBuffer = void (*)(_XDisplay* display, unsigned long drawable, int x, int y, int width, int height);

class GlxAreaPresent final : public AreaPresent {
 public:
  GlxAreaPresent(_XDisplay* display, unsigned long drawable, CopySubBuffer copy)
      : display_(display), drawable_(drawable), copy_(copy) {}

  void show(RectF area, int height) override {
    // GL counts rows from the bottom.
    const int x = int(area.min.x), w = int(area.w()), h = int(area.h());
    const int y = height - int(area.max.y);
    copy_(display_, drawable_, x, y, w, h);
  }

 private:
  _XDisplay* display_;
  unsigned long drawable_;
  CopySubBuffer copy_;
};

}  // namespace

std::unique_ptr<AreaPresent> AreaPresent::make(GLFWwindow* window) {
  if (glfwGetCurrentContext() != window) return nullptr;  // the extension is the current context's
  if (!glfwExtensionSupported("GLX_MESA_copy_sub_buffer")) return nullptr;
  auto copy = reinterpret_cast<CopySubBuffer>(glfwGetProcAddress("glXCopySubBufferMESA"));
  _XDisplay* display = glfwGetX11Display();
  const unsigned long drawable = glfwGetGLXWindow(window);
  if (copy == nullptr || display == nullptr || drawable == 0) return nullptr;
  return std::make_unique<GlxAreaPresent>(display, drawable, copy);
}

RectF wholePixels(RectF area, Point size) {
  RectF out{{std::floor(area.min.x), std::floor(area.min.y)}, {std::ceil(area.max.x), std::ceil(area.max.y)}};
  return out.intersect(RectF::ofSize(float(size.x), float(size.y)));
}

}  // namespace gx
