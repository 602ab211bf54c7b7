// Small widgets of the in-session window: the translated label, and the keyboard-steppable
// slider with its "Auto" chip that the picture controls use. (The padded panel is in
// kit/viewer_draw.h, the status dot and the brand marks in kit/viewer_marks.h.)
//
//   viewerapp::zvnViewerPanel(ctx, fill, 8, content, 5);
//   viewerapp::autoSlider(view, view.qualitySlider, view.qualityTag.tag(), view.qualityAuto, 15, ctx);
//
// Thread: the window's UI thread.
#pragma once

#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/theme.h"
#include "gx/widget.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/kit/viewer_draw.h"
#include "viewerapp/window/float_slider.h"

namespace viewerapp {

struct ui;

// A label of the translated text in the theme's typeface, size, colour and weight.
using zvnViewerLabel = zvnLabel;

// How far the slider's 22 dp badge reaches past the track's ends: (22 − 2 × 6) / 2 dp in px.
int sliderBadgeOverhang(const gx::Context& ctx);

// The slider of a picture setting: W = the available width within 70..180 dp, on a faint dark
// panel (radius 8, inset 5 dp); the arrow keys, Home and End step it by 1/steps while its key tag
// has the focus (each press names it in `sliderKeyed` of the view); dragging gives that tag the
// focus; in automatic mode the thumb carries an "A" badge.
inline constexpr float kAutoSliderMinDp = 70;
inline constexpr float kAutoSliderMaxDp = 180;
gx::Dims autoSlider(ui& view, floatSlider& value, gx::Tag keyTag, bool automatic, int steps, gx::Context& ctx);

// The "Auto" chip beside a slider: lit and not clickable while automatic; otherwise a faint chip
// on the clickable, whose click turns automatic mode back on.
gx::Dims autoChip(const gx::TextTheme& theme, gx::Clickable& click, bool automatic, gx::Context& ctx);

}  // namespace viewerapp
