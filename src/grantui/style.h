// grantui: the access-key editor's widgets draw in the nine colours of one Style that the caller
// builds from the current theme and passes by value each frame; the component keeps no colours,
// state or settings of its own. The home screen's chips and small action buttons use the same
// Style. This file holds the Style, the colour mixing rule and the small widgets: labels, rules,
// dots, chevrons, switches, action buttons, chips and question headings. Every text passes through
// T when drawn; the widgets never change what they are given and read clicks only through the
// caller's clickables.
//
//   grantui::Style s{.Ink = text, .Muted = muted, ..., .Err = error};
//   gx::Color tint = grantui::blend(s.Err, s.Panel, 0.13f);   // the danger button's fill
//   row.layout(ctx, {gx::Rigid(s.Chip(th, "Once", picked == 0, &onceClick)), ...});
//
// Thread: Style and blend are plain values; the widgets run on the window's UI thread.
#pragma once

#include <string_view>

#include "gx/clickable.h"
#include "gx/fonts.h"
#include "gx/geom.h"
#include "gx/theme.h"

namespace grantui {

// The colour kind of an action button; other values draw as Neutral.
using ActionKind = int;
inline constexpr ActionKind Neutral = 0;
inline constexpr ActionKind Danger = 1;
inline constexpr ActionKind Primary = 2;

// One action button: an English caption (translated when drawn), its colour kind, the caller's
// click target (without one the button is not drawn) and whether it is drawn faded.
struct Action {
  std::string_view Text{};
  ActionKind Kind = Neutral;
  gx::Clickable* Btn = nullptr;
  bool Dim = false;
};

struct Style;

// A label of T(text) in the theme's typeface (the value returned by label, Chip's caption and
// Question); borrows the theme and the text.
struct LabelWidget {
  const gx::TextTheme* theme;
  std::string_view text;
  gx::Color color;
  gx::Weight weight;
  float sizeSp;
  gx::Dims operator()(gx::Context& ctx) const;
};

struct SmallWidget {
  const Style* style;
  const gx::TextTheme* theme;
  Action action;
  gx::Dims operator()(gx::Context& ctx) const;
};

struct ChipWidget {
  const Style* style;
  const gx::TextTheme* theme;
  std::string_view text;
  bool selected;
  gx::Clickable* click;
  gx::Dims operator()(gx::Context& ctx) const;
};

// The fill, border and text of an action of a kind.
struct ActionColors {
  gx::Color fill, border, text;
  friend constexpr bool operator==(const ActionColors&, const ActionColors&) = default;
};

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

  // The label of T(text), start-aligned, no line limit.
  LabelWidget label(const gx::TextTheme& theme, std::string_view text, gx::Color color, gx::Weight weight,
                    float sizeSp) const {
    return {&theme, text, color, weight, sizeSp};
  }
  // A 26 × 15 dp switch: the track in Accent (on) or Line (off), half mixed into Panel when locked,
  // and a white knob 2 dp from the edge. No text, no clicks.
  gx::Dims toggle(gx::Context& ctx, bool on, bool locked) const;
  ActionColors actionColors(ActionKind kind) const;
  // A full-width 38 dp soft button of the action's colours (faded into Panel when dim); nothing
  // without a click target.
  gx::Dims action(gx::Context& ctx, const gx::TextTheme& theme, std::string_view text, ActionKind kind,
                  gx::Clickable* click, bool dim) const;
  // Two actions side by side, 2 : 3, 8 dp apart, over the full width.
  gx::Dims Actions(gx::Context& ctx, const gx::TextTheme& theme, const Action& first, const Action& second) const;
  // A 28 dp soft button with an 11 sp caption; Dim is not read; nothing without a click target.
  SmallWidget Small(const gx::TextTheme& theme, const Action& action) const { return {this, &theme, action}; }
  // A radius 8, inset 7 dp card with the bold 11 sp caption: Accent and OnAccent when selected,
  // else Soft, Line and Ink. With a click target the whole chip is its area (pointing hand).
  ChipWidget Chip(const gx::TextTheme& theme, std::string_view text, bool selected, gx::Clickable* click) const {
    return {this, &theme, text, selected, click};
  }
  // The question heading: Ink, medium weight, 13 sp.
  LabelWidget Question(const gx::TextTheme& theme, std::string_view text) const {
    return label(theme, text, Ink, gx::Weight::Medium, 13);
  }
};

// A 1 dp rule over the full width.
gx::Dims rule(gx::Color color, gx::Context& ctx);
// A filled circle of the diameter at the top left.
gx::Dims dot(gx::Color color, float diameterDp, gx::Context& ctx);
// An 11 dp chevron stroked 1.6 dp: pointing right when closed, down when open.
gx::Dims chevron(gx::Color color, bool open, gx::Context& ctx);

// Per channel b + (a − b) × t on 0..255 in 32-bit floats, cut toward zero; alpha always 255.
// t = 0 gives b, t = 1 gives a.
constexpr gx::Color blend(gx::Color a, gx::Color b, float t) {
  auto mix = [t](uint8_t ca, uint8_t cb) {
    return uint8_t(float(cb) + (float(ca) - float(cb)) * t);
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), 255};
}

}  // namespace grantui
