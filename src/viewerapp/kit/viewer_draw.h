// Small drawing helpers of the in-session window: a colour with another alpha, a rounded fill of
// a pixel size, a padded panel on such a fill, a small text pill, and the natural width of a
// widget. No state.
//
//   viewerapp::roundedFill(ctx, {w, h}, viewerapp::tint(accent, 64), 8);
//   int w = viewerapp::widthOf(ctx, [&](gx::Context& c) { return label(c); });
//
// Thread: the window's UI thread.
#pragma once

#include <string_view>

#include "gx/context.h"
#include "gx/theme.h"
#include "gx/widget.h"

namespace viewerapp {

// The colour with its alpha replaced.
constexpr gx::Color tint(gx::Color color, uint8_t alpha) { return color.withAlpha(alpha); }

// Fills (0, 0)–size with the colour, all four corners rounded by radiusDp.
void roundedFill(gx::Context& ctx, gx::Point sizePx, gx::Color color, float radiusDp);

// The widget inside a uniform inset; unless the colour is fully transparent, a rounded fill of
// the resulting size behind it with the content clipped to it. Returns the inset size.
gx::Dims zvnViewerPanel(gx::Context& ctx, gx::Color color, float radiusDp, gx::Widget widget, float insetDp);

// A small pill: the translated text at 12.5 sp in `ink`, padded 4 dp above and below and 9 dp at
// the sides, on a radius 8 dp fill of exactly that size. Returns the padded size.
gx::Dims tag(gx::Context& ctx, const gx::TextTheme& theme, std::string_view text, gx::Color ink, gx::Color fill);

// The widest a widget is: laid out with minimum 0 × 0 and a maximum width of 1,048,576 px (the
// height constraint kept) into a recording that is dropped.
inline constexpr int kWidthProbePx = 1 << 20;
int widthOf(gx::Context& ctx, gx::Widget widget);

}  // namespace viewerapp
