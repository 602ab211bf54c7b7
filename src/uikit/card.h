// Card: a rounded panel with an optional border and a three-layer drop shadow, drawn behind its
// content; AutoElevation: the shadow the home panels give a card.
//
//   uikit::Card{.Bg = panel, .Border = line, .Radius = 14, .Inset = 10, .Shadow = 3}.Layout(ctx, content);
//
// A FlatBottom card above a FlatTop card of the same width shows one shared divider: the upper
// card's bottom border. Thread: the window's UI thread; pure per-frame work.
#pragma once

#include "gx/layout.h"

namespace uikit {

struct Card {
  gx::Color Bg{};
  gx::Color Border{};       // alpha 0: no border
  float Radius = 0;         // dp
  float Inset = 0;          // dp, all four sides
  float BorderWidth = 0;    // dp; 0 means 1 dp
  bool Stretch = false;     // the content takes the full available width
  float Shadow = 0;         // dp; 0 or less: none
  bool FlatTop = false;     // square top corners, no top border, no shadow
  bool FlatBottom = false;  // square bottom corners, no shadow

  gx::Dims Layout(gx::Context& ctx, gx::Widget content) const;
};

// One shadow layer of a card w × h px with corner radius r px and shadow s px (layer 1 to 3):
// filled black at `alpha` over `rect` with all corners `radius`.
struct ShadowLayer {
  gx::RectF rect;
  float radius = 0;
  uint8_t alpha = 0;
};
ShadowLayer shadowLayer(int layer, int w, int h, int r, int s);

// 3 dp for a radius of at least 14 dp with an opaque fill, otherwise 0.
float AutoElevation(float radiusDp, gx::Color fill);

}  // namespace uikit
