/*
 * Provides the home's basic widgets: card, label, buttons, duration text and rail icons. The rail
 * button nests a label in a panel inside a clickable, while the home button hands its drawing to
 * uikit. Labels and buttons translate their text as they draw, so callers pass the untranslated
 * key. The rail button reads the shared homeColors, which setZVNHomeTheme must have filled
 * beforehand; the other widgets are given their colours.
 */
#include "viewerapp/kit/home_kit.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "base/format.h"
#include "base/text.h"
#include "gx/layout.h"
#include "gx/text.h"
#include "uiicon/uiicon.h"
#include "uikit/button.h"
#include "uikit/card.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"

namespace viewerapp {

namespace {

// Marks that open a label but that the typefaces we ship have no glyph for (they would draw as
// the font's "?"): the interface's own icons stand in for them, as tall as the text's em.
struct leadingMark {
  std::string_view text;
  uiicon::Kind icon;
};
// The first entry that opens the text wins. A further mark needs only a new entry here.
constexpr leadingMark kLeadingMarks[] = {{"\u2713", uiicon::Check}, {"\u2715", uiicon::Cross}};

}  // namespace

gx::Dims zvnHomePanel(gx::Context& ctx, gx::Color fill, gx::Color outline, int radiusDp, float insetDp,
                      gx::Widget widget) {
  return uikit::Card{.Bg = fill,
                     .Border = outline,
                     .Radius = float(radiusDp),
                     .Inset = insetDp,
                     .Shadow = uikit::AutoElevation(float(radiusDp), fill)}
      .Layout(ctx, widget);
}

// Marks are looked for in the translated text, so a translation may add or drop one. A text
// without a leading mark is laid out as a plain label.
gx::Dims zvnLabel::operator()(gx::Context& ctx) const {
  const gx::Label label{.font = theme_->font(weight_), .sizeSp = sizeSp_, .color = color_};
  const std::string_view shown = uitext::T(text_);
  for (const leadingMark& mark : kLeadingMarks) {
    if (!base::startsWith(shown, mark.text)) continue;
    std::string_view rest = shown.substr(mark.text.size());
    size_t spaces = 0;
    while (spaces < rest.size() && rest[spaces] == ' ') ++spaces;
    rest.remove_prefix(spaces);
    // The icon sits on the first line's middle, the spaces after the mark become a gap of a
    // third of an em each (one at least).
    const float emPx = ctx.metric.spf(sizeSp_);
    // The icon and the insets take dp while the text is measured in px, hence the divisions by
    // pxPerDp.
    const float iconDp = emPx / ctx.metric.pxPerDp;
    // Measures a single line, so the icon stays beside the first line however far the text wraps.
    const int lineHeight = gx::measureText(ctx, label, "x").h;
    const int iconPx = ctx.dp(iconDp);
    // Half the spare height goes above the icon: a line of 18 px and an icon of 13 px give 5 / 2 =
    // 2 px. An icon taller than the line gets no drop.
    const float dropDp = float(std::max(0, lineHeight - iconPx) / 2) / ctx.metric.pxPerDp;
    // With an em of 12 px, two spaces make a gap of 8 px; none at all still makes 4 px.
    const float gapDp = float(std::max<size_t>(spaces, 1)) * emPx / 3 / ctx.metric.pxPerDp;
    auto icon = [&](gx::Context& c) {
      return gx::Inset{.top = dropDp, .right = gapDp}.layout(c, uiicon::Widget{mark.icon, color_, iconDp});
    };
    auto text = [&](gx::Context& c) { return label.layout(c, rest); };
    // The text has a box of its own, so wrapped lines start beside the icon and not beneath it.
    return gx::Flex{.axis = gx::Axis::Horizontal}.layout(ctx, {gx::Rigid(icon), gx::Rigid(text)});
  }
  return label.layout(ctx, shown);
}

gx::Dims zvnRailButton(const gx::TextTheme& theme, gx::Clickable& click, std::string_view text, gx::Context& ctx) {
  const HomeColors& h = homeColors;
  return click.layout(ctx, [&](gx::Context& c) {
    zvnLabel label(theme, text, toGx(h.railControlText), gx::Weight::Bold, 11);
    return zvnHomePanel(c, toGx(h.railControlFill), toGx(h.railControlBorder), 14, 10, label);
  });
}

gx::Dims zvnHomeButton(const gx::TextTheme& theme, gx::Clickable& click, std::string_view text, gx::Color fill,
                       gx::Color textColor, gx::Context& ctx) {
  return uikit::Button{.Kind = 0, .Text = uitext::T(text), .Theme = &theme, .Click = &click}.Layout(
      ctx, fill, textColor, gx::kTransparent, gx::kTransparent, gx::kTransparent, gx::kTransparent);
}

// Divisions drop the remainder, so nothing rounds up: 119 gives "1m", 3599 gives "59m" and 7325
// gives "2h 2m".
std::string zvnDuration(int64_t seconds) {
  if (seconds < 60) return base::format("%ds", seconds);
  if (seconds < 3600) return base::format("%dm", seconds / 60);
  return base::format("%dh %dm", seconds / 3600, (seconds % 3600) / 60);
}

// Coordinates are fractions of the side. The lines form one path stroked once; only the sliders
// add filled knobs.
gx::Dims zvnNavIcon(gx::Context& ctx, int kind, gx::Color color, float sizeDp) {
  const int side = ctx.dp(sizeDp);
  if (side <= 0) return {};
  const float s = float(side);
  const float width = float(std::max(1, ctx.dp(1)));
  auto at = [s](float x, float y) { return gx::PointF(x * s, y * s); };
  gx::Path path;
  auto polyline = [&](std::initializer_list<gx::PointF> points) {
    bool first = true;
    for (gx::PointF p : points) {
      if (first) path.moveTo(p);
      else path.lineTo(p);
      first = false;
    }
  };
  switch (kind) {
    case 0:
      polyline({at(0.15f, 0.50f), at(0.82f, 0.50f)});
      polyline({at(0.57f, 0.25f), at(0.82f, 0.50f), at(0.57f, 0.75f)});
      break;
    case 1:
      polyline({at(0.17f, 0.20f), at(0.83f, 0.20f), at(0.83f, 0.75f), at(0.17f, 0.75f), at(0.17f, 0.20f)});
      polyline({at(0.38f, 0.86f), at(0.62f, 0.86f)});
      break;
    case 2:
      for (float y : {0.25f, 0.50f, 0.75f}) polyline({at(0.12f, y), at(0.88f, y)});
      break;
    default:
      polyline({at(0.15f, 0.48f), at(0.50f, 0.18f), at(0.85f, 0.48f)});
      polyline({at(0.25f, 0.43f), at(0.25f, 0.84f), at(0.75f, 0.84f), at(0.75f, 0.43f)});
      break;
  }
  ctx.ops.strokePath(path, width, color);
  if (kind == 2) {
    const float r = ctx.metric.dpf(2);
    // The y values must match the three tracks stroked above, or the knobs leave their lines.
    // Centres are cut to whole pixels: with a side of 20, 0.34 gives 6.
    for (auto [x, y] : {std::pair{0.34f, 0.25f}, std::pair{0.66f, 0.50f}, std::pair{0.43f, 0.75f}}) {
      const float cx = std::trunc(x * s), cy = std::trunc(y * s);
      ctx.ops.fillEllipse(gx::RectF(cx - r, cy - r, cx + r, cy + r), color);
    }
  }
  return {side, side, 0};
}

}  // namespace viewerapp
