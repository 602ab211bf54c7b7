// grantui: the access-key editor's widgets draw in the nine colours of one Style that the caller
// builds from the current theme and passes by value each frame; the component keeps no colours,
// state or settings of its own. The home screen's chips and small action buttons use the same
// Style. This file holds the Style and the colour mixing rule.
//
//   grantui::Style s{.Ink = text, .Muted = muted, ..., .Err = error};
//   gx::Color tint = grantui::blend(s.Err, s.Panel, 0.13f);   // the danger button's fill
//
// Thread: any; plain values.
#pragma once

#include "gx/geom.h"

namespace grantui {

struct Style {
  gx::Color Ink{};       // main text
  gx::Color Muted{};     // secondary text, separators, the chevron
  gx::Color Line{};      // outlines and rules
  gx::Color Panel{};     // the surface the widgets stand on; tints mix toward it
  gx::Color Soft{};      // fill of unselected chips, levels and neutral buttons
  gx::Color Accent{};    // selection and emphasis, primary buttons
  gx::Color OnAccent{};  // text on an accent fill
  gx::Color Warn{};      // the mark of a capability that grants much
  gx::Color Err{};       // danger text and the base of its tints
  friend constexpr bool operator==(const Style&, const Style&) = default;
};

// Per channel b + (a − b) × t on 0..255 in 32-bit floats, cut toward zero; alpha always 255.
// t = 0 gives b, t = 1 gives a.
constexpr gx::Color blend(gx::Color a, gx::Color b, float t) {
  auto mix = [t](uint8_t ca, uint8_t cb) {
    return uint8_t(float(cb) + (float(ca) - float(cb)) * t);
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), 255};
}

}  // namespace grantui
