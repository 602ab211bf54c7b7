/*
 * Supplies the session window's small drawing pieces, and the switch that draws one widget in
 * chrome colours. Labels and sentences are translated at the moment they are built or drawn.
 * Colours come from the shared palette variables, so whatever is drawn inside chrome picks up the
 * swapped table without being told.
 */
#include "viewerapp/kit/draw_helpers.h"

#include <algorithm>

#include "gx/text.h"
#include "uitext/uitext.h"

namespace viewerapp {

gx::Dims lbl::operator()(gx::Context& ctx) const {
  return gx::Label{.font = theme_->font(), .sizeSp = sizeSp_, .color = color_}.layout(ctx, uitext::T(text_));
}

std::string joinedSentence(std::initializer_list<std::string_view> fragments) {
  std::string out;
  for (std::string_view fragment : fragments) {
    // The separator depends on text already written, so the result never starts with a space.
    if (!out.empty()) out += ' ';
    out += uitext::T(fragment);
  }
  return out;
}

// The content is measured first because the background needs its height; the recorded drawing is
// replayed last, on top of the fill and outline.
gx::Dims panel(gx::Context& ctx, gx::Widget widget) {
  gx::Context full = ctx;
  // Raising the minimum to the maximum makes the content take the full width.
  full.cs.min.x = full.cs.max.x;
  gx::Measured content = gx::measure(full, [&](gx::Context& c) { return gx::Inset::uniform(12).layout(c, widget); });
  // The panel spans the width even when the widget stops short of its minimum.
  content.dims.w = std::max(content.dims.w, full.cs.min.x);
  const gx::RectF box = gx::RectF::ofSize(float(content.dims.w), float(content.dims.h));
  ctx.ops.fillRoundRect(box, gx::Corners::all(float(ctx.dp(14))), paletteColor(Role::Panel));
  ctx.ops.strokeRoundRect(box, gx::Corners::all(float(ctx.dp(8))), float(ctx.dp(1)), paletteColor(Role::Line));
  ctx.ops.call(content.call);
  return content.dims;
}

void paintRect(gx::Context& ctx, gx::Point sizePx, gx::Color color) {
  ctx.ops.fillRect(gx::RectF::ofSize(float(sizePx.x), float(sizePx.y)), color);
}

void fillRect(int x0, int y0, int x1, int y1, gx::Color color, gx::Context& ctx) {
  const gx::RectF r{float(x0), float(y0), float(x1), float(y1)};
  auto clip = ctx.ops.pushClip(r);
  ctx.ops.fillRect(r, color);
}

void applyMaterial(gx::TextTheme& theme) {
  MaterialWords words = toMaterial(theme.palette);
  // Calls the MaterialWords overload, which fills the words from the palette variables; they are
  // then converted back for the text theme.
  applyMaterial(words);
  theme.palette = toGx(words);
}

namespace {

// Puts a text theme's words back when it ends.
class ThemeWordsScope {
 public:
  explicit ThemeWordsScope(gx::TextTheme& theme) : theme_(theme), saved_(theme.palette) {}
  ~ThemeWordsScope() { theme_.palette = saved_; }
  ThemeWordsScope(const ThemeWordsScope&) = delete;
  ThemeWordsScope& operator=(const ThemeWordsScope&) = delete;

 private:
  gx::TextTheme& theme_;
  gx::ThemePalette saved_;
};

}  // namespace

gx::Dims chrome(gx::Context& ctx, gx::TextTheme& theme, gx::Widget widget, theme::ThemeState& state) {
  const Palette& chromeTable = chromePaletteOf(viewerMode, state);
  if (chromeTable == surfacePaletteOf(viewerMode, state)) return widget(ctx);
  // Must be created before the words change, since it saves them. Locals end in reverse order, so
  // the palette variables go back first and the theme's words last.
  ThemeWordsScope words(theme);
  MaterialWords material = toMaterial(theme.palette);
  ChromePaletteScope swap(material, chromeTable);  // palette variables: chrome until the end
  theme.palette = toGx(material);
  return widget(ctx);
}

}  // namespace viewerapp
