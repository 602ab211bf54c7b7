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

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "gx/clickable.h"
#include "gx/fonts.h"
#include "gx/geom.h"
#include "gx/theme.h"

namespace uikit {
class DatePicker;
}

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

// One access level of the level cards: English name and one-line description, translated when
// drawn.
struct Level {
  std::string_view Name{};
  std::string_view Detail{};
};

// One capability switch. Key "files" marks file access (its folder summary and the folder row).
struct Cap {
  std::string_view Key{};
  std::string_view Label{};   // English, translated when drawn
  std::string_view Detail{};  // for the caller; not drawn
  bool On = false;
  bool Heavy = false;   // grants much: a dot in Warn
  bool Locked = false;  // drawn faded, no click area
};

// The folder restriction of file access.
struct Folder {
  bool Pick = false;          // a folder choice is offered (the folder row)
  std::string_view Path{};    // empty: everywhere on the machine
  std::string_view Label{};   // the folder's short name, shown after "only "
  bool Busy = false;          // a choice is in progress
  gx::Clickable* AllBtn = nullptr;
  gx::Clickable* PickBtn = nullptr;
};

// One lifetime option of the lifetime picker.
struct Life {
  std::string_view Name{};  // drawn as passed, not translated
  bool Once = false;        // carried for the caller
  int64_t Days = 0;         // above 0: the day stepper shows while selected
  bool Date = false;        // ends on a chosen date: "…" after the name, the date picker while selected
};

// Click targets run parallel to the items they serve; a shorter list or a null entry leaves an
// item without a click area.
using Targets = std::span<gx::Clickable* const>;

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

  // [SECTION] The editor widgets (levels.cpp, lifespan.cpp)
  // A row of equal level cards 8 dp apart; the selected one tinted in Accent, a disabled one
  // muted and without a click area. Levels 0..2 carry the Eye, Keyboard and Key icons.
  gx::Dims Levels(gx::Context& ctx, const gx::TextTheme& theme, std::span<const Level> levels, int selected,
                  Targets clicks, std::span<const bool> disabled = {}) const;
  // The "FINE-TUNE" section: a rule, the header (with a chevron and a click area only when a
  // header target is given; the caller flips open), the switches while open, and the note.
  gx::Dims FineTune(gx::Context& ctx, const gx::TextTheme& theme, bool open, gx::Clickable* header,
                    std::span<const Cap> caps, Targets clicks, const Folder& folder, std::string_view note,
                    std::string_view summary) const;
  // The switches in cells of a third of the width less 8 dp (the full width when that is below
  // 150 dp), then the folder row while file access is on and a choice is offered.
  gx::Dims switches(gx::Context& ctx, const gx::TextTheme& theme, std::span<const Cap> caps, Targets clicks,
                    const Folder& folder) const;
  // A segmented control of the options; under it the date picker (a selected dated option, when a
  // picker is given) or the day stepper (a selected option with days, on the last two targets);
  // then the note.
  gx::Dims Lifespan(gx::Context& ctx, const gx::TextTheme& theme, std::span<const Life> lives, int selected,
                    Targets clicks, int64_t days, uikit::DatePicker* picker, std::string_view note) const;
  // "−", the day count ("1 day", "3 days"), "+"; the caller keeps the count in range.
  gx::Dims stepper(gx::Context& ctx, const gx::TextTheme& theme, gx::Clickable* minus, gx::Clickable* plus,
                   int64_t days) const;
};

// Whether the first capability keyed exactly "files" is on; false without one.
bool filesOn(std::span<const Cap> caps);
// The decimal text of a number, "-" first when negative.
std::string itoa(int64_t n);
// The stepper's day text: "1 day", else the count and " days".
std::string dayText(int64_t days);
// The width of one switch cell in a section w pixels wide.
int switchCellWidth(const gx::Context& ctx, int width);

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
