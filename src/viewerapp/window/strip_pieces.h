// Small drawing pieces of the desk window's chrome: a one-line translated label, a padded panel
// on a rounded fill, a plain text button, and a row that centres its items vertically.
//
// Thread: the window's task.
#pragma once

#include <string_view>
#include <vector>

#include "gx/clickable.h"
#include "gx/fonts.h"
#include "gx/layout.h"
#include "gx/text.h"
#include "gx/theme.h"

namespace viewerapp {

// The window controls' discs, the same in every theme.
inline constexpr gx::Color kMinimiseLight{255, 189, 46, 255};
inline constexpr gx::Color kMaximiseLight{40, 200, 64, 255};
inline constexpr gx::Color kCloseLight{255, 95, 87, 255};

// One line of the translated text in the theme's typeface.
gx::Dims barLabel(gx::Context& ctx, const gx::TextTheme& th, std::string_view text, float sizeSp, gx::Color color,
                  gx::Weight weight);

// A tab chip's title: 13.5 sp in the theme's normal weight, one line.
inline constexpr float kTabTitleSp = 13.5f;
gx::Label tabTitleStyle(const gx::TextTheme& th);
// The narrowest a tab's title is cut to before chips run past the bar's edge: a few letters and
// the "…".
inline constexpr float kTabTitleMinDp = 40;

// Widths for items whose natural widths are `natural` within `room` (pixels): every item its own
// while they all fit; else one cap for the widest, so that they fill the room, never below
// `least` (an item narrower than that keeps its own).
std::vector<int> sharedWidths(const std::vector<int>& natural, int room, int least);

// The gap after each tab chip.
inline constexpr float kTabChipGapDp = 4;

// The first of chips `widths` wide, each followed by `gap` (pixels), to lay out in `room` so that
// the chip `shown` (-1: none) lies whole inside it: 0 while it does; else the fewest chips before
// it give way, down to the shown one itself when it alone is wider than the room.
size_t firstChipInView(const std::vector<int>& widths, int gap, int room, int shown);

// The content with the padding around it, on a rounded rectangle of the fill (none when the fill
// is fully transparent); returns the padded size.
gx::Dims paddedPanel(gx::Context& ctx, gx::Color fill, float radiusDp, gx::Inset padding, gx::Widget content);

// The standard text button of the bar: control fill, text colour, radius 4 dp, 13 sp.
gx::Dims plainBarButton(gx::Context& ctx, const gx::TextTheme& th, gx::Clickable& click, std::string_view text,
                        gx::Inset padding);

// Items left to right at their natural size, each centred on the tallest.
//
//   rowBuilder row(ctx);
//   row.add(icon); row.gap(6); row.add(label);
//   gx::Dims d = row.place();
class rowBuilder {
 public:
  explicit rowBuilder(gx::Context& ctx)
      : ctx_(ctx), loose_(ctx.withConstraints({{0, 0}, {gx::kInfinity, ctx.cs.max.y}})) {}
  void add(gx::Widget widget);
  void gap(float dp);
  gx::Dims place();

 private:
  gx::Context& ctx_;
  gx::Context loose_;
  std::vector<gx::Measured> items_;
};

}  // namespace viewerapp
