// floatSlider: the state of a horizontal slider over a value 0..1, kept between frames by its
// owner (the picture-quality and colour sliders of a session tab), and the slider widget, which
// moves the value while the pointer presses or drags it and marks each change once.
//
//   if (v.qualitySlider.changed()) send(v.qualitySlider.value);   // the previous frame's drags
//   viewerapp::layoutSlider(ctx, v.qualitySlider, width, highlight);
//
// Thread: the window task of the tab's window.
#pragma once

#include "gx/context.h"

namespace viewerapp {

struct floatSlider {
  float value = 0;      // 0..1
  bool dragging = false;
  bool moved = false;   // the pointer changed the value since changed() was last asked

  // Whether the pointer changed the value since the last call; clears the mark.
  bool changed() {
    const bool was = moved;
    moved = false;
    return was;
  }
  gx::Tag tag() const { return &value; }
};

// A thin track across widthPx with a 6 dp thumb at the value, in `color`, 20 dp high (the finger
// size).
inline constexpr float kSliderThumbRadiusDp = 6;
inline constexpr float kSliderFingerDp = 20;
gx::Dims layoutSlider(gx::Context& ctx, floatSlider& slider, int widthPx, gx::Color color);

}  // namespace viewerapp
