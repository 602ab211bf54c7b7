// The pieces of the top bar: the home chip, the tab chips with their detach icon and close mark,
// the pill and plain buttons, and the three window controls drawn as traffic lights.
#include <algorithm>

#include "brand/mark.h"
#include "gx/layout.h"
#include "gx/text.h"
#include "uiicon/uiicon.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/window/desk_window.h"
#include "viewerapp/window/strip_pieces.h"

namespace viewerapp {
namespace {

// Mostly opaque, so a little of the disc's own colour shows through the glyph.
constexpr gx::Color kLightGlyph{57, 39, 32, 184};
constexpr float kTrafficLightDp = 12;

}  // namespace

// [SECTION] Shared pieces

gx::Dims barLabel(gx::Context& ctx, const gx::TextTheme& th, std::string_view text, float sizeSp, gx::Color color,
                  gx::Weight weight) {
  // The text goes through the translation lookup before layout; the glyphs and the close mark
  // passed as labels take the same path.
  return gx::Label{.font = th.font(weight), .sizeSp = sizeSp, .color = color, .maxLines = 1}.layout(ctx, uitext::T(text));
}

// The colour is left unset for the caller to fill in, as tabChip does with its ink.
gx::Label tabTitleStyle(const gx::TextTheme& th) {
  return gx::Label{.font = th.font(gx::Weight::Normal), .sizeSp = kTabTitleSp, .maxLines = 1};
}

std::vector<int> sharedWidths(const std::vector<int>& natural, int room, int least) {
  // Summed in 64 bits so that many wide items cannot overflow an int.
  int64_t total = 0;
  for (const int w : natural) total += w;
  if (total <= room) return natural;
  // The cap: the narrow ones keep their own width, the rest share what is left evenly.
  std::vector<int> sorted = natural;
  std::sort(sorted.begin(), sorted.end());
  // A negative room counts as none, which leaves `least` to decide the cap.
  int64_t left = std::max(0, room);
  int cap = 0;
  // Walks from the narrowest item up and stops at the first one that could not be granted to
  // itself and all the wider ones. With widths 50, 120, 200 and room 300: 50 × 3 fits and leaves
  // 250, 120 × 2 fits and leaves 130, 200 does not fit, so the cap is 130 and the results add up
  // to 300.
  for (size_t i = 0; i < sorted.size(); ++i) {
    const auto wider = int64_t(sorted.size() - i);
    if (int64_t(sorted[i]) * wider > left) {
      // The division rounds down, so a few pixels of the room may stay unused but the cap itself
      // never overfills it.
      cap = int(left / wider);
      break;
    }
    left -= sorted[i];
  }
  // Raising the cap can make the sum exceed the room: three items of 100 in room 90 get a cap of
  // 30, and with `least` 40 they take 120.
  cap = std::max(cap, least);
  std::vector<int> out;
  out.reserve(natural.size());
  // Walks `natural`, not `sorted`, so that each result stays at its item's index.
  for (const int w : natural) out.push_back(std::min(w, cap));
  return out;
}

size_t firstChipInView(const std::vector<int>& widths, int gap, int room, int shown) {
  // The sign is tested before the cast, since -1 as a size_t would be a huge index.
  if (shown < 0 || size_t(shown) >= widths.size()) return 0;
  int64_t end = 0;  // the shown chip's end and its gap, from the first chip laid out
  // With widths 100, 80, 120, gap 4, room 220 and chip 2 shown, the end is 312; dropping chip 0
  // brings it to 208, which fits, so the answer is 1. The shown chip's own trailing gap counts
  // towards the room.
  for (int i = 0; i <= shown; ++i) end += int64_t(widths[size_t(i)]) + gap;
  size_t first = 0;
  while (first < size_t(shown) && end > room) end -= int64_t(widths[first++]) + gap;
  return first;
}

gx::Dims paddedPanel(gx::Context& ctx, gx::Color fill, float radiusDp, gx::Inset padding, gx::Widget content) {
  // The content is recorded first because the fill needs its padded size, yet must be painted
  // beneath it.
  gx::Measured m = gx::measure(ctx, [&](gx::Context& c) { return padding.layout(c, content); });
  if (fill.a != 0) {
    ctx.ops.fillRoundRect(gx::RectF::ofSize(float(m.dims.w), float(m.dims.h)),
                          gx::Corners::all(ctx.metric.dpf(radiusDp)), fill);
  }
  // Replayed after the fill; the other way round the fill would cover the content.
  ctx.ops.call(m.call);
  return m.dims;
}

// Takes two passes, since no item can be centred before the tallest is known.
gx::Dims rowBuilder::place() {
  int height = 0;
  for (const gx::Measured& m : items_) height = std::max(height, m.dims.h);
  int x = 0;
  for (const gx::Measured& m : items_) {
    // Gaps carry no recorded drawing and only move x along.
    if (m.call.valid()) {
      // The halving is in whole pixels: an item 13 high in a row 20 high starts 3 down.
      auto at = ctx_.ops.pushOffset({float(x), float((height - m.dims.h) / 2)});
      ctx_.ops.call(m.call);
    }
    x += m.dims.w;
  }
  return {x, height, 0};
}

// Measured under the loose constraints, with no minimum size and no width limit, so an item that
// must be cut has to narrow its own context, as the title in tabChip does.
void rowBuilder::add(gx::Widget widget) { items_.push_back(gx::measure(loose_, widget)); }

// Zero height keeps a gap from affecting the row's height.
void rowBuilder::gap(float dp) { items_.push_back({{ctx_.dp(dp), 0, 0}, {}}); }

gx::Dims plainBarButton(gx::Context& ctx, const gx::TextTheme& th, gx::Clickable& click, std::string_view text,
                        gx::Inset padding) {
  // The panel is laid out inside the clickable, so the padding responds to clicks too.
  return click.layout(ctx, [&](gx::Context& c) {
    return paddedPanel(c, paletteColor(Role::ControlFill), 4, padding, [&](gx::Context& cc) {
      return barLabel(cc, th, text, 13, paletteColor(Role::Text), gx::Weight::Normal);
    });
  });
}

// [SECTION] Traffic lights

gx::Dims macTrafficLight(gx::Context& ctx, int kind, bool hovered) {
  // Taken as whole pixels, so the disc drawn and the integer size returned agree.
  const float d = float(ctx.dp(kTrafficLightDp));
  // Kind 0 is minimise, 1 is maximise and any other value is close; the glyph switch below follows
  // the same mapping.
  const gx::Color disc = kind == 0 ? kMinimiseLight : kind == 1 ? kMaximiseLight : kCloseLight;
  ctx.ops.fillEllipse(gx::RectF::ofSize(d, d), disc);
  if (hovered) {
    // The glyph spans the middle of the disc: at 24 px across it runs from about 7 to 17.
    const float m = 0.29f * d, o = 0.71f * d, stroke = ctx.metric.dpf(1);
    switch (kind) {
      case 0: ctx.ops.line({m, d / 2}, {o, d / 2}, stroke, kLightGlyph); break;
      case 1: ctx.ops.line({m, o}, {o, m}, stroke, kLightGlyph); break;
      default:
        ctx.ops.line({m, m}, {o, o}, stroke, kLightGlyph);
        ctx.ops.line({o, m}, {m, o}, stroke, kLightGlyph);
        break;
    }
  }
  return {int(d), int(d), 0};
}

gx::Dims deskWindow::winCtrlBtn(gx::Context& ctx, gx::Clickable& click, int kind) {
  const bool hovered = click.hovered(ctx);
  return click.layout(ctx, [&](gx::Context& c) {
    // The inset lies within the clickable, which makes the target larger than the visible disc.
    return gx::Inset::uniform(5).layout(c, [&](gx::Context& cc) { return macTrafficLight(cc, kind, hovered); });
  });
}

// [SECTION] Chips and buttons

gx::Dims deskWindow::topBarButton(gx::Context& ctx, const gx::TextTheme& th, gx::Clickable& click,
                                  std::string_view glyph, std::string_view label) {
  return click.layout(ctx, [&](gx::Context& c) {
    return paddedPanel(c, paletteColor(Role::ControlFill), 8, gx::Inset::uniform(8), [&](gx::Context& cc) {
      rowBuilder row(cc);
      row.add([&](gx::Context& r) { return barLabel(r, th, glyph, 13, paletteColor(Role::Accent), gx::Weight::Bold); });
      row.gap(6);
      row.add([&](gx::Context& r) { return barLabel(r, th, label, 12, paletteColor(Role::Text), gx::Weight::SemiBold); });
      return row.place();
    });
  });
}

gx::Dims deskWindow::homeChip(gx::Context& ctx, const gx::TextTheme& th, bool shown) {
  // The shown state uses fixed brand colours instead of the palette, with an ink chosen to match.
  const gx::Color fill = shown ? toGx(kBrandYellow) : paletteColor(Role::ControlFill);
  const gx::Color ink = shown ? toGx(kBrandNavy) : paletteColor(Role::MutedText);
  return homeBtn.layout(ctx, [&](gx::Context& c) {
    return paddedPanel(c, fill, 8, gx::Inset::uniform(8), [&](gx::Context& cc) {
      rowBuilder row(cc);
      row.add([&](gx::Context& r) { return zvnNavIcon(r, 3, ink, 13); });
      row.gap(7);
      row.add([&](gx::Context& r) { return barLabel(r, th, "ZVN Home", 12, ink, gx::Weight::SemiBold); });
      return row.place();
    });
  });
}

gx::Dims deskWindow::tabChip(gx::Context& ctx, const gx::TextTheme& th, tab& t, bool activeChip, int titleWidthPx) {
  const gx::Color fill = activeChip ? paletteColor(Role::Accent) : paletteColor(Role::ControlFill);
  const gx::Color ink = activeChip ? gx::kWhite : paletteColor(Role::Text);
  const std::string title = t.title();
  // The fill and the pointer area cover the padded title row only; the cell keeps its height.
  gx::Context loose = ctx.withConstraints({{0, 0}, ctx.cs.max});
  // Recorded before anything is drawn, because both the fill and the pointer area need its size.
  gx::Measured content = gx::measure(loose, [&](gx::Context& c) {
    return gx::Inset{5, 6, 5, 10}.layout(c, [&](gx::Context& cc) {
      rowBuilder row(cc);
      row.add([&](gx::Context& r) {
        // The row offers unlimited width, so this is what cuts a long title; a negative width is
        // held at 0.
        gx::Context cut = r.withConstraints({{0, 0}, {std::max(0, titleWidthPx), r.cs.max.y}});
        gx::Label style = tabTitleStyle(th);
        style.color = ink;
        return style.layout(cut, uitext::T(title));
      });
      // Only the active chip has these two marks, so it is wider than its title and padding alone.
      if (activeChip) {
        row.gap(8);
        row.add([&](gx::Context& r) {
          return t.detachBtn.layout(r, [&](gx::Context& b) {
            return gx::Inset::uniform(2).layout(b, [&](gx::Context& i) {
              return uiicon::Draw(i, uiicon::OpenExternal, ink, 13);
            });
          });
        });
        row.gap(2);
        row.add([&](gx::Context& r) {
          return t.closeBtn.layout(r, [&](gx::Context& b) {
            return gx::Inset::uniform(2).layout(b, [&](gx::Context& i) {
              return barLabel(i, th, "×", 13, ink, gx::Weight::Normal);
            });
          });
        });
      }
      return row.place();
    });
  });
  const gx::RectF area = gx::RectF::ofSize(float(content.dims.w), float(content.dims.h));
  ctx.ops.fillRoundRect(area, gx::Corners::all(ctx.metric.dpf(8)), fill);
  // The tab's address is the tag under which handleTabBar reads this chip's pointer events, so it
  // must stay the same between frames.
  ctx.ops.hitArea(area, &t);
  ctx.ops.call(content.call);
  // The minimum height, set by stripCell, is applied to the reported size only.
  return {content.dims.w, std::max(content.dims.h, ctx.cs.min.y), content.dims.baseline};
}

}  // namespace viewerapp
