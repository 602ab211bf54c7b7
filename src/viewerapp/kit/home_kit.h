// The home widget kit: the panel every card rests on, a translated label, the rail's card-like
// button, a plain button in given colours, a compact duration text and the four navigation icons
// of the rail. Colours come from the home colour set (colors.h) unless passed in.
//
//   viewerapp::zvnHomePanel(ctx, card, line, 14, 10, content);       // carries the soft shadow
//   viewerapp::zvnRailButton(th, connectClick, "Connect", ctx);
//
// Thread: the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gx/clickable.h"
#include "gx/fonts.h"
#include "gx/context.h"
#include "gx/theme.h"
#include "gx/widget.h"

namespace viewerapp {

// The content on a uikit::Card (fill, outline — alpha 0 for none —, radius, inset) with the 3 dp
// shadow exactly when the radius is at least 14 and the fill opaque.
gx::Dims zvnHomePanel(gx::Context& ctx, gx::Color fill, gx::Color outline, int radiusDp, float insetDp,
                      gx::Widget widget);

// A label of the translated text (looked up when drawn) in the theme's typeface, wrapping at the
// available width; the home and the session workspace draw their texts with it. A mark the
// typefaces lack (✓, ✕) opening the text is drawn as the matching icon.
struct zvnLabel {
  zvnLabel(const gx::TextTheme& theme, std::string_view text, gx::Color color, gx::Weight weight, float sizeSp)
      : theme_(&theme), text_(text), color_(color), weight_(weight), sizeSp_(sizeSp) {}
  gx::Dims operator()(gx::Context& ctx) const;

 private:
  const gx::TextTheme* theme_;
  std::string_view text_;
  gx::Color color_;
  gx::Weight weight_;
  float sizeSp_;
};

// Rail control colours on a radius 14, inset 10 dp panel holding the translated text (11 sp
// bold); no hover colours of its own.
gx::Dims zvnRailButton(const gx::TextTheme& theme, gx::Clickable& click, std::string_view text, gx::Context& ctx);

// A solid uikit::Button in the given fill and text colour (no outline; washed while hovered).
gx::Dims zvnHomeButton(const gx::TextTheme& theme, gx::Clickable& click, std::string_view text, gx::Color fill,
                       gx::Color textColor, gx::Context& ctx);

// "59s", "1m", "1h 0m": seconds below 60 (negative too), whole minutes below an hour, else hours
// and minutes.
std::string zvnDuration(int64_t seconds);

// Navigation icons: 0 arrow, 1 screen on a stand, 2 three sliders, 3 and any other value a house,
// stroked 1 dp (at least 1 px) in a square of sizeDp; returns the square.
gx::Dims zvnNavIcon(gx::Context& ctx, int kind, gx::Color color, float sizeDp);

}  // namespace viewerapp
