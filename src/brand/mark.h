// brand: what identifies the product besides its colours — the brand mark drawn in code, the
// built-in typeface "ZVN Sans" (typeface.h) and the open-source licences page (licences.h).
//
// The mark is a rounded square in a background colour holding a white screen on a stand with
// three motion lines in an accent colour on its left:
//
//   brand::Mark(ctx, navy, yellow, 32);   // a 32 dp square
//
// Thread: the window's UI thread.
#pragma once

#include "gx/context.h"

namespace brand {

// Stroke widths as shares of the mark's side.
inline constexpr float kMarkScreenStroke = 0.075f;
inline constexpr float kMarkLineStroke = 0.07f;

// Draws the mark in the square (0, 0)–(side, side), side = sizeDp in whole pixels, corner radius a
// quarter of the size, and returns that square.
gx::Dims Mark(gx::Context& ctx, gx::Color background, gx::Color accent, float sizeDp);

}  // namespace brand
