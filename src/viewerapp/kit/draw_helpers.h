// Small drawing helpers of the session window: a translated label, the rounded panel of the
// dialogs, a filled rectangle, fixed spacers, and `chrome`, which draws one widget in the chrome
// palette.
//
//   viewerapp::panel(ctx, viewerapp::lbl(th, "Session information", ink, 15));
//   viewerapp::chrome(ctx, th, [&](gx::Context& c) { return toolbox(c); });   // dark in Sunrise
//
// Values returned as widgets (lbl, spacer, spacerW) borrow their text: build them inline where
// they are drawn. Thread: the UI thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "gx/layout.h"
#include "gx/theme.h"
#include "viewerapp/kit/colors.h"

namespace viewerapp {

// A label of the theme's typeface at its default weight, wrapping at the available width with no
// line limit; the text passes through T each time it is drawn. The empty text takes one line.
struct lbl {
  lbl(const gx::TextTheme& theme, std::string_view text, gx::Color color, float sizeSp)
      : theme_(&theme), text_(text), color_(color), sizeSp_(sizeSp) {}
  gx::Dims operator()(gx::Context& ctx) const;

 private:
  const gx::TextTheme* theme_;
  std::string_view text_;
  gx::Color color_;
  float sizeSp_;
};

// One sentence the translation tables keep as consecutive fragments (its English text was cut into
// two lines once): each fragment translated, joined by a space, for one wrapping label, so that a
// translation wraps where the width ends rather than breaking where the English text was cut.
// The joined text is no key: drawn through lbl it stays as it is.
std::string joinedSentence(std::initializer_list<std::string_view> fragments);

// The widget inset 12 dp, filling the available width, on a panel-coloured (palette 1) rounded
// rectangle of radius 14 dp, outlined 1 dp in the line colour (palette 2) with radius 8 dp.
gx::Dims panel(gx::Context& ctx, gx::Widget widget);

// Fills (0, 0)–size with the colour.
void paintRect(gx::Context& ctx, gx::Point sizePx, gx::Color color);

// Fills the rectangle with corners (x0, y0) and (x1, y1), in px of the current transform, with
// the colour (not premultiplied): a clip of the rectangle painted whole, no rounding, no outline.
void fillRect(int x0, int y0, int x1, int y1, gx::Color color, gx::Context& ctx);

// Empty space: `spacer` of a height and no width, `spacerW` of a width and no height (dp).
struct spacer {
  explicit spacer(float heightDp) : heightDp_(heightDp) {}
  gx::Dims operator()(gx::Context& ctx) const { return gx::spacer(ctx, 0, heightDp_); }

 private:
  float heightDp_;
};
struct spacerW {
  explicit spacerW(float widthDp) : widthDp_(widthDp) {}
  gx::Dims operator()(gx::Context& ctx) const { return gx::spacer(ctx, widthDp_, 0); }

 private:
  float widthDp_;
};

// The text theme's palette words from the palette variables (background = panel, foreground =
// text, contrast background = deep accent, contrast foreground = white).
void applyMaterial(gx::TextTheme& theme);

// Draws the widget with the chrome palette of the viewer mode installed in the palette variables
// and in the theme's words; both are put back on every way out, an exception included. When chrome
// and surfaces share a table the widget is simply called.
gx::Dims chrome(gx::Context& ctx, gx::TextTheme& theme, gx::Widget widget,
                theme::ThemeState& state = theme::processTheme());

}  // namespace viewerapp
