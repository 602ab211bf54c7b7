// viewerapp/kit: the widget kits, palettes, colour sets and formatting helpers the home and the
// session window draw with.
//
// The home colour set — the colours the home, its widgets and the session window's widget kits
// draw with — and the one conversion between the palette's colours and the GUI layer's.
//
// setZVNHomeTheme fills the set from the two built-in tables: page colours from the surface table
// of the mode, rail colours from its chrome table, and the hover and highlight colours by whether
// the mode resolves to dark or light; then it installs the mode's palette (setViewerTheme).
//
//   viewerapp::setZVNHomeTheme(theme::Mode::Sunrise);   // light pages, dark rail
//   gx::Color ink = viewerapp::toGx(viewerapp::homeColors.text);
//
// Thread: the UI thread, like the palette variables; no lock.
#pragma once

#include "gx/geom.h"
#include "gx/theme.h"
#include "viewerapp/kit/palette.h"

namespace viewerapp {

// theme::Rgba and gx::Color are the same four 8-bit channels, not premultiplied.
constexpr gx::Color toGx(Color c) { return {c.r, c.g, c.b, c.a}; }
constexpr Color toRgba(gx::Color c) { return {c.r, c.g, c.b, c.a}; }
// Palette colour N of the palette variables, for drawing.
inline gx::Color paletteColor(Role role) { return toGx(palette[role]); }

// A text theme's palette words and the palette's words, one in terms of the other.
constexpr gx::ThemePalette toGx(const MaterialWords& w) {
  return {toGx(w.background), toGx(w.foreground), toGx(w.contrastBackground), toGx(w.contrastForeground)};
}
constexpr MaterialWords toMaterial(const gx::ThemePalette& p) {
  return {toRgba(p.background), toRgba(p.foreground), toRgba(p.contrastBackground), toRgba(p.contrastForeground)};
}

struct HomeColors {
  // Page side (the surface table).
  Color background, card, line, text, muted, fieldFill, fieldBorder, accent, deepAccent;
  // Rail side (the chrome table).
  Color railBackground, railPanel, railLine, railText, railMuted, railControlFill, railControlText,
      railControlBorder, railSuccess;
  // A plain button under the pointer.
  Color hoverFill, hoverText, hoverBorder;
  // Marks on page-side and rail-side surfaces: brand yellow on dark, dark gold on light.
  Color gold, railGold;
  friend constexpr bool operator==(const HomeColors&, const HomeColors&) = default;
};

// The set for a mode as it resolves now (pure apart from the system appearance).
HomeColors homeColorsFor(theme::Mode mode, theme::ThemeState& state = theme::processTheme());

// The process-wide set (all zero until the first setZVNHomeTheme).
extern HomeColors homeColors;

// Fills homeColors for the mode and installs the mode's viewer palette. Text themes are left
// alone.
void setZVNHomeTheme(theme::Mode mode, theme::ThemeState& state = theme::processTheme());

}  // namespace viewerapp
