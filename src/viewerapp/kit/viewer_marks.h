// Small marks shared by the session window and the home: a round status dot and the brand mark in
// the viewer's colours, plain or with a ring around it.
//
//   viewerapp::statusDotViewer(ctx, green, 8);                 // an 8 dp disc at the origin
//   viewerapp::zvnViewerMarkRinged(ctx, 42, railSuccess);      // the mark, ringed 2 dp outside
//
// Thread: the window's UI thread.
#pragma once

#include "gx/context.h"

namespace viewerapp {

// A disc filling the square of the diameter at the current origin; returns that square.
gx::Dims statusDotViewer(gx::Context& ctx, gx::Color color, float diameterDp);

// The brand mark with its tile in the palette's accent and its strokes in brand yellow.
gx::Dims zvnViewerMark(gx::Context& ctx, float sizeDp);

// zvnViewerMark, then a 2 dp ring along the rounded rectangle 2 dp outside the mark (corner radius
// a quarter of the size plus 2 dp) in the ring colour. Returns the mark's own square: the ring
// reaches past it.
gx::Dims zvnViewerMarkRinged(gx::Context& ctx, float sizeDp, gx::Color ring);

}  // namespace viewerapp
