// The text theme: what labels, editors and lists read besides their own arguments — the typeface,
// the base text size, the finger size and four palette words. Widgets take it from their caller
// (a page or a session view owns one) and never keep a copy across frames.
//
//   gx::TextTheme th;                       // brand::ApplyTypography(th) picks "ZVN Sans"
//   gx::Label{.font = th.font(gx::Weight::Bold), .sizeSp = 11, .color = th.palette.foreground}
//
// Thread: the window's UI thread, like the widgets that read it.
#pragma once

#include <string>

#include "gx/fonts.h"
#include "gx/geom.h"

namespace gx {

struct ThemePalette {
  Color background = kWhite;
  Color foreground = kBlack;
  Color contrastBackground = Color::rgb(0x0b6f9f);
  Color contrastForeground = kWhite;
  friend constexpr bool operator==(const ThemePalette&, const ThemePalette&) = default;
};

struct TextTheme {
  std::string typeface{};    // empty: the registry's default typeface
  float textSizeSp = 16;     // the base text size
  float fingerSizeDp = 38;   // the smallest comfortable pointer target (scroll indicators)
  ThemePalette palette{};

  // The font of this theme's typeface at `weight`; valid while the theme lives.
  Font font(Weight weight = Weight::Normal) const { return Font{.typeface = typeface, .weight = weight}; }
};

}  // namespace gx
