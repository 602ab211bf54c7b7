/*
 * Lays out the picture settings: a quality row around the caller's slider and chip, then the
 * colour choice as a row of tiles, each with a painted sample of its step. The panel reads the
 * view's quality and colour values and changes none of them; a tile's click is left in its button
 * for other code to read. The vertical flag is handed down from picturePanel to the sections and
 * tiles, where it selects the narrow arrangement. The text functions and hueColor depend on their
 * arguments and, for the names, on the translation.
 */
#include "viewerapp/workspace/picture_panel.h"

#include <algorithm>
#include <cmath>

#include "gx/layout.h"
#include "gx/text.h"
#include "uikit/card.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/session_colors.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/viewer_panel.h"

namespace viewerapp {

namespace {

inline constexpr float kStripDp = 12;
inline constexpr float kRowLabelDp = 52;
inline constexpr float kTileGapDp = 6;
inline constexpr gx::Color kSelectedOutline = toGx(kBrandYellow);

// Reports at least kRowLabelDp even for a short text, so what follows "Quality" and "Colours"
// starts at the same x. The minimum is capped by the width on offer, which keeps min from
// exceeding max in a very narrow panel.
gx::Dims rowLabel(ui& view, std::string_view text, gx::Context& ctx) {
  gx::Context c = ctx;
  c.cs.min.x = std::min(ctx.dp(kRowLabelDp), ctx.cs.max.x);
  const gx::Dims d = zvnViewerLabel(view.th, text, chromeColor(4), gx::Weight::Medium, 9)(c);
  return {std::max(d.w, c.cs.min.x), d.h, d.baseline};
}

// Without a value above 0 the gap goes too, and the slider, being the flexed child, takes the
// freed width.
gx::Dims qualityNumber(ui& view, gx::Context& ctx) {
  if (view.qualityVal <= 0) return {};
  const std::string number = std::to_string(view.qualityVal);
  const gx::Color ink = view.qualityAuto ? chromeColor(4) : chromeColor(3);
  return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
      ctx, {gx::Rigid([](gx::Context& c) { return gx::spacer(c, 8, 0); }),
            gx::Rigid([&](gx::Context& c) {
              return gx::Label{.font = view.th.font(gx::Weight::Bold), .sizeSp = 9, .color = ink}.layout(c, number);
            })});
}

// The narrow form moves the slider and the number to a second row, where the label and chip no
// longer take width from the slider. Both forms force the full width, so that the flexed slider
// has the rest of the row to fill.
gx::Dims qualitySection(ui& view, gx::Widget slider, gx::Widget chip, bool vertical, gx::Context& ctx) {
  auto label = [&](gx::Context& c) { return rowLabel(view, "Quality", c); };
  auto number = [&](gx::Context& c) { return qualityNumber(view, c); };
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  const gx::Flex row{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle};
  if (!vertical) {
    return row.layout(full, {gx::Rigid(label), gx::Rigid(chip),
                             gx::Rigid([](gx::Context& c) { return gx::spacer(c, 8, 0); }), gx::Flexed(1, slider),
                             gx::Rigid(number)});
  }
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(
      full, {gx::Rigid([&](gx::Context& c) { return row.layout(c, {gx::Rigid(label), gx::Rigid(chip)}); }),
             gx::Rigid([](gx::Context& c) { return gx::spacer(c, 0, 5); }),
             gx::Rigid([&](gx::Context& c) {
               gx::Context w = c;
               w.cs.min.x = w.cs.max.x;
               return row.layout(w, {gx::Flexed(1, slider), gx::Rigid(number)});
             })});
}

gx::Dims tileRow(ui& view, bool vertical, gx::Context& ctx) {
  std::vector<std::function<gx::Dims(gx::Context&)>> keep;
  std::vector<gx::FlexChild> children;
  keep.reserve(8);
  for (size_t i = 0; i < std::size(kColorTileOrder); ++i) {
    if (i > 0) keep.emplace_back([](gx::Context& c) { return gx::spacer(c, kTileGapDp, 0); });
    // The index is captured by value because the loop variable is gone by the time the tile is
    // laid out.
    keep.emplace_back([&view, vertical, index = kColorTileOrder[i]](gx::Context& c) {
      if (vertical) return colorTile(view, index, vertical, c);
      const int w = c.dp(kColorTileBarDp);
      gx::Context sized = c.withConstraints({{w, 0}, {w, c.cs.max.y}});
      return colorTile(view, index, vertical, sized);
    });
  }
  // Children are made in a second loop, once keep has stopped growing, so its elements stay in
  // place while the children are in use. Tiles sit at even indices and gaps at odd ones: three
  // tiles give tile, gap, tile, gap, tile. In the narrow form the tiles share the width equally;
  // otherwise each has the fixed width set above.
  for (size_t i = 0; i < keep.size(); ++i) {
    const bool tile = i % 2 == 0;
    children.push_back(tile && vertical ? gx::Flexed(1, keep[i]) : gx::Rigid(keep[i]));
  }
  return gx::Flex{.axis = gx::Axis::Horizontal}.layout(ctx, children);
}

}  // namespace

gx::Color hueColor(float hue, float value) {
  const float x = 6 * hue;
  const int n = int(x);
  const float f = x - float(n);
  const float v = value;
  float r = 0, g = 0, b = 0;
  switch (((n % 6) + 6) % 6) {
    case 0: r = v, g = f * v, b = 0; break;
    case 1: r = (1 - f) * v, g = v, b = 0; break;
    case 2: r = 0, g = v, b = f * v; break;
    case 3: r = 0, g = (1 - f) * v, b = v; break;
    case 4: r = f * v, g = 0, b = v; break;
    default: r = v, g = 0, b = (1 - f) * v; break;
  }
  // The clamp comes before the cast because converting a float outside 0..255 to uint8_t is
  // undefined.
  auto channel = [](float c) { return uint8_t(std::clamp(c * 255, 0.0f, 255.0f)); };
  return {channel(r), channel(g), channel(b), 255};
}

std::string colorTileName(int step) {
  if (step == 0) return "Full";
  if (step == 1) return "Grey";
  return std::to_string(step) + " colours";
}

std::string colorStepName(int step) {
  if (step == 0) return std::string(uitext::T("Full colour"));
  if (step == 1) return std::string(uitext::T("Grey"));
  return std::to_string(step) + std::string(uitext::T(" shades"));
}

// For example "Auto · Full colour" or "70% · 16 shades". An automatic quality hides its number
// here, though qualityNumber still shows it in the panel.
std::string pictureLabel(const ui& view) {
  std::string out = view.qualityAuto ? std::string(uitext::T("Auto")) : std::to_string(view.qualityVal) + "%";
  return out + " · " + colorStepName(view.colorsVal);
}

gx::Dims colorStrip(gx::Context& ctx, int step) {
  const int H = ctx.dp(kStripDp);
  const int W = ctx.cs.max.x;
  if (W < 1) return {};
  const int g = ctx.dp(1);
  if (step > 1) {
    // Eight hues to a row, so 16 and 32 get as many cells as colours; any other step above 1 gets
    // one row of eight. Each further row is 0.22 darker: 1, 0.78, 0.56, 0.34.
    const int rows = step == 16 ? 2 : step == 32 ? 4 : 1;
    const int r = (H - g * (rows - 1)) / rows;
    // Whole pixels keep the cells equal; the remainder stays blank at the right. With W = 100 and
    // a gap of 1, w is 11 and the cells end at 95.
    const int w = (W - 7 * g) / 8;
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < 8; ++j) {
        const float x = float(j * (g + w)), y = float(i * (g + r));
        ctx.ops.fillRect({x, y, x + float(w), y + float(r)}, hueColor(float(j) * 0.125f, 1 - 0.22f * float(i)));
      }
    }
    return {W, H, 0};
  }
  for (int i = 0; i < 32; ++i) {
    // Multiplying before dividing makes each band end exactly where the next begins, and the last
    // end at W. For W = 100 the bands run 0 to 3, 3 to 6 and so on up to 96 to 100.
    const float x0 = float(W * i / 32), x1 = float(W * (i + 1) / 32);
    gx::Color c;
    if (step == 1) {
      // Runs from 40 to 255, so the darkest band is a dark grey and not black.
      const auto grey = uint8_t(40 + 215 * i / 31);
      c = {grey, grey, grey, 255};
    } else {
      c = hueColor(float(i) * 0.03125f, 1);
    }
    ctx.ops.fillRect({x0, 0, x1, float(H)}, c);
  }
  return {W, H, 0};
}

gx::Dims colorTile(ui& view, int stepIndex, bool vertical, gx::Context& ctx) {
  const int step = kColorSteps[size_t(stepIndex)];
  gx::Clickable& button = view.colorTileBtns[size_t(stepIndex)];
  // While the colours are automatic no tile is outlined, not even the one whose step is in use.
  const bool selected = !view.colorsAuto && step == view.colorsVal;
  const bool hovered = button.hovered(ctx);
  const uikit::Card card{.Bg = chromeColor(3).withAlpha(hovered && !selected ? 20 : 11),
                         .Border = selected ? kSelectedOutline : gx::kTransparent,
                         .Radius = 8,
                         .Inset = 5,
                         .BorderWidth = 1.5f,
                         .Stretch = true};
  const std::string name = colorTileName(step);
  return button.layout(ctx, [&](gx::Context& c) {
    return card.Layout(c, [&](gx::Context& cc) {
      gx::Context full = cc;
      full.cs.min.x = full.cs.max.x;
      return gx::Flex{.axis = gx::Axis::Vertical, .alignment = gx::Alignment::Middle}.layout(
          full, {gx::Rigid([&](gx::Context& s) { return colorStrip(s, step); }),
                 gx::Rigid([](gx::Context& s) { return gx::spacer(s, 0, 4); }),
                 gx::Rigid(zvnViewerLabel(view.th, name, chromeColor(3), gx::Weight::Bold, vertical ? 7 : 8))});
    });
  });
}

gx::Dims picturePanel(ui& view, gx::Widget slider, gx::Widget qualityChip, gx::Widget colorsChip, bool vertical,
                      gx::Context& ctx) {
  int width = ctx.cs.max.x;
  if (!vertical) width = std::min(width, ctx.dp(kPicturePanelMaxDp));
  // Equal minimum and maximum width make the column exactly this wide, whatever its rows need;
  // only the wide form is capped.
  gx::Context sized = ctx.withConstraints({{width, 0}, {width, ctx.cs.max.y}});
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(
      sized,
      {gx::Rigid([&](gx::Context& c) { return qualitySection(view, slider, qualityChip, vertical, c); }),
       gx::Rigid([](gx::Context& c) { return gx::spacer(c, 0, 9); }),
       gx::Rigid([&](gx::Context& c) {
         return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
             c, {gx::Rigid([&](gx::Context& l) { return rowLabel(view, "Colours", l); }), gx::Rigid(colorsChip)});
       }),
       gx::Rigid([](gx::Context& c) { return gx::spacer(c, 0, 6); }),
       gx::Rigid([&](gx::Context& c) { return tileRow(view, vertical, c); }),
       gx::Rigid([](gx::Context& c) { return gx::spacer(c, 0, 7); }),
       gx::Rigid(zvnViewerLabel(view.th, "Fewer colours, less data — for a slow line.", chromeColor(4),
                                gx::Weight::Normal, 8))});
}

}  // namespace viewerapp
