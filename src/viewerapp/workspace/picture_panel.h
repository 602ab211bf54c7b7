// The picture panel of the session menu: the quality slider with its Auto chip, the colour depth
// as four tiles (Full, Grey, 16, 8) with their Auto chip, and a hint; and the text of the picture
// chip that opens it. The host chooses while a setting is on Auto and the panel follows its
// report; a choice of the user's is sent as kQuality or kColors (actions_remote.cpp).
//
//   viewerapp::pictureLabel(view);                 // "Auto · 32 shades" in a new tab
//   viewerapp::picturePanel(view, slider, qualityChip, colorsChip, /*vertical=*/true, ctx);
//
// The colour depth has no slider of its own here: the tiles are the one way to choose it.
//
// Thread: the window's UI thread (hueColor and the names: any thread).
#pragma once

#include <string>

#include "gx/context.h"
#include "gx/geom.h"
#include "gx/widget.h"

namespace viewerapp {

struct ui;

// The tiles show these step indexes of kColorSteps, in this order: Full, Grey, 16, 8.
inline constexpr int kColorTileOrder[4] = {4, 0, 2, 1};

// HSV to RGB at full saturation: hue and value in 0..1, each channel truncated, opaque.
gx::Color hueColor(float hue, float value);
// "Full", "Grey", or the number and " colours" (translated by the painter).
std::string colorTileName(int step);
// T("Full colour"), T("Grey"), or the number and T(" shades").
std::string colorStepName(int step);
// "Auto" (translated) or the quality and "%"; " · "; colorStepName of the colour step in effect.
std::string pictureLabel(const ui& view);

// The strip of one colour step, 12 dp high across the available width: bands of grey (1) or of
// hues (0), or rows of eight hue cells (8: one row, 16: two, 32: four). Nothing below 1 px.
gx::Dims colorStrip(gx::Context& ctx, int step);
gx::Dims colorTile(ui& view, int stepIndex, bool vertical, gx::Context& ctx);

// The panel: quality, colours and the hint; at most 380 dp wide in the bar (vertical false).
inline constexpr float kPicturePanelMaxDp = 380;
inline constexpr float kColorTileBarDp = 70;
gx::Dims picturePanel(ui& view, gx::Widget slider, gx::Widget qualityChip, gx::Widget colorsChip, bool vertical,
                      gx::Context& ctx);

}  // namespace viewerapp
