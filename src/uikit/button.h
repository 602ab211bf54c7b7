// Button: the plain button in four kinds, 38 dp high by default, whose fill washes towards its ink
// while hovered (HoverFade).
//
//   uikit::Button{.Kind = 1, .Icon = uiicon::Save, .Text = T("Save"), .Theme = &th, .Click = &saveClick}
//       .Layout(ctx, solid, onSolid, soft, ink, line, danger);
//
// Kinds: 0 solid (fill solid, text onSolid), 1 soft (soft, ink, border line), 2 outline (no fill,
// ink, border line), 3 danger (danger, onSolid); any other value draws as 0. The whole button is
// the click target. Thread: the window's UI thread.
#pragma once

#include <string_view>

#include "gx/clickable.h"
#include "gx/theme.h"
#include "uiicon/uiicon.h"

namespace uikit {

inline constexpr float kButtonHeightDp = 38;
inline constexpr float kButtonTextSp = 12.5f;
inline constexpr float kButtonSideDp = 14;
inline constexpr float kButtonRadiusDp = 9;
inline constexpr float kButtonIconDp = 15;
inline constexpr float kButtonIconGapDp = 8;

struct Button {
  int Kind = 0;
  uiicon::Kind Icon = uiicon::None;
  std::string_view Text{};            // drawn as given (callers translate)
  bool Full = false;                  // the full available width
  const gx::TextTheme* Theme = nullptr;
  gx::Clickable* Click = nullptr;     // must be present
  float Height = 0;                   // dp; 0 means 38
  float TextSize = 0;                 // sp; 0 means 12.5

  gx::Dims Layout(gx::Context& ctx, gx::Color solid, gx::Color onSolid, gx::Color soft, gx::Color ink, gx::Color line,
                  gx::Color danger) const;
};

// The fill, text and border colours of a kind (before the hover wash).
struct ButtonPaint {
  gx::Color fill, text, border;
};
ButtonPaint paint(int kind, gx::Color solid, gx::Color onSolid, gx::Color soft, gx::Color ink, gx::Color line,
                  gx::Color danger);

}  // namespace uikit
