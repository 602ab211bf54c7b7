/*
 * Both widgets work from state kept between frames: the list picks its layout from the position
 * stored in its ScrollList, and the toast compares a stored deadline with the frame's time.
 * showToastFor only records text and deadline, so layoutToast has to run on each frame for
 * anything to appear.
 */
#include "viewerapp/kit/list_toast.h"

#include "gx/layout.h"
#include "gx/text.h"
#include "uikit/card.h"
#include "viewerapp/kit/colors.h"

namespace viewerapp {

gx::ScrollbarStyle zvnListScrollbar(const gx::TextTheme& theme) {
  const gx::Color fg = theme.palette.foreground;
  return {.padAlongDp = 2,
          .padAcrossDp = 2,
          .track = gx::kTransparent,
          .minLengthDp = theme.fingerSizeDp,
          .widthDp = 6,
          .radiusDp = 3,
          .indicator = fg.withAlpha(150),
          .indicatorHovered = fg.withAlpha(200)};
}

bool listFits(const gx::ListPosition& position) {
  // The end being visible is not enough: a long list scrolled to its bottom has that too, so the
  // start must also be in view.
  return position.first == 0 && position.offset <= 0 && position.atEnd;
}

gx::Dims zvnList(const gx::TextTheme& theme, gx::ScrollList& state, int count, gx::ElementWidget element,
                 gx::Context& ctx) {
  if (listFits(state.list.position)) return state.layoutPlain(ctx, count, element);
  return state.layout(ctx, count, element, zvnListScrollbar(theme));
}

void zvnToastState::showToastFor(std::string text, base::Duration duration, base::Clock& clock) {
  toastText = std::move(text);
  // layoutToast compares this with ctx.now, so the clock passed in must share the frame clock's
  // time base.
  toastUntil = clock.now() + duration;
}

gx::Dims zvnToastState::layoutToast(const gx::TextTheme& theme, gx::Context& ctx) {
  // The deadline is exclusive: the frame drawn exactly at toastUntil shows nothing, so the redraw
  // requested below for that instant removes the toast.
  if (toastText.empty() || !(ctx.now < toastUntil)) return {};
  ctx.invalidateAt(toastUntil);
  const HomeColors& h = homeColors;
  const gx::Label label{.font = theme.font(), .sizeSp = theme.textSizeSp * 14 / 16, .color = toGx(h.railText),
                        .maxLines = kToastMaxLines};
  gx::Context loose = ctx.withConstraints({{0, 0}, ctx.cs.max});
  gx::Measured card = gx::measure(loose, [&](gx::Context& c) {
    return uikit::Card{.Bg = toGx(h.railPanel), .Border = toGx(h.railLine), .Radius = 8, .Inset = 4, .Shadow = 3}.Layout(
        c, [&](gx::Context& cc) {
          return gx::Inset::uniform(6).layout(cc, [&](gx::Context& lc) { return label.layout(lc, toastText); });
        });
  });
  const int x = (ctx.cs.max.x - card.dims.w) / 2;
  // The bottom case subtracts the card's height, hence the measuring first: at 1 px per dp, a 600
  // px area and a 40 px card give 600 - 72 - 40 = 488.
  const int y = top ? ctx.dp(kToastTopDp) : ctx.cs.max.y - ctx.dp(kToastBottomDp) - card.dims.h;
  auto at = ctx.ops.pushOffset({float(x), float(y)});
  ctx.ops.call(card.call);
  return card.dims;
}

}  // namespace viewerapp
