/*
 * Builds the home colour set for a mode from two palettes, one for pages and one for the rail,
 * then adds hover and gold colours picked by how the mode resolves. homeColorsFor only computes
 * the set; setZVNHomeTheme stores it in the shared homeColors and then installs the viewer
 * palette, so widgets reading either one draw in the same mode.
 */
#include "viewerapp/kit/colors.h"

#include <algorithm>

namespace viewerapp {

HomeColors homeColors{};

namespace {

// Adds in int and caps at 255, so a bright channel cannot wrap: 245 raised by 20 gives 255, not 9.
// Alpha is kept.
Color raised(Color c, int by) {
  auto up = [by](uint8_t v) { return uint8_t(std::min(255, int(v) + by)); };
  return {up(c.r), up(c.g), up(c.b), c.a};
}

}  // namespace

HomeColors homeColorsFor(theme::Mode mode, theme::ThemeState& state) {
  const theme::Mode resolved = state.Resolve(mode);
  const bool dark = resolved == theme::Mode::Nightshine;
  const bool light = resolved == theme::Mode::Sunshine;
  // A resolved mode that is neither Nightshine nor Sunshine takes light pages here and a dark rail
  // below.
  const Palette& page = paletteFor(dark ? theme::Mode::Nightshine : theme::Mode::Sunshine);
  const Palette& rail = paletteFor(light ? theme::Mode::Sunshine : theme::Mode::Nightshine);
  HomeColors h{};
  h.background = page[Role::WindowBackground];
  h.card = page[Role::Panel];
  h.line = page[Role::Line];
  h.text = page[Role::Text];
  h.muted = page[Role::MutedText];
  h.fieldFill = page[Role::FieldFill];
  h.fieldBorder = page[Role::FieldBorder];
  h.accent = page[Role::Accent];
  h.deepAccent = page[Role::DeepAccent];
  h.railBackground = rail[Role::WindowBackground];
  h.railPanel = rail[Role::Panel];
  h.railLine = rail[Role::Line];
  h.railText = rail[Role::Text];
  h.railMuted = rail[Role::MutedText];
  h.railControlFill = rail[Role::ControlFill];
  h.railControlText = rail[Role::ControlText];
  h.railControlBorder = rail[Role::ControlBorder];
  h.railSuccess = rail[Role::Success];
  if (dark) {
    h.hoverFill = raised(h.card, 20);
    h.hoverText = h.text;
    h.hoverBorder = raised(h.line, 24);
  } else {
    h.hoverFill = Color::hex(0xe8f5fb);
    h.hoverText = h.accent;
    h.hoverBorder = Color::hex(0xb9ddee);
  }
  h.gold = dark ? kBrandYellow : kDarkGold;
  // Tests light rather than dark, matching the rail's table: with light pages beside a dark rail,
  // gold is dark and railGold is yellow.
  h.railGold = light ? kDarkGold : kBrandYellow;
  return h;
}

void setZVNHomeTheme(theme::Mode mode, theme::ThemeState& state) {
  homeColors = homeColorsFor(mode, state);
  setViewerTheme(mode, state);
}

}  // namespace viewerapp
