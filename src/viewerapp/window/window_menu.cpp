// The window menu card (opened by a secondary press on the free part of the top bar) and the
// text theme of the window.
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/window/desk_window.h"
#include "viewerapp/window/strip_pieces.h"

namespace viewerapp {
namespace {

constexpr float kMenuRowMinWidthDp = 128;
constexpr uint8_t kRowHoverAlpha = 24;

}  // namespace

// The theme comes from the home while it is active, then from the active tab, then from a home
// that exists but is not active. Only when there is neither is the fallback created, once, and
// kept for later calls. When tabs are consulted, active must be a valid index. The reference
// belongs to the view it came from, so it should not outlive that view.
const gx::TextTheme& deskWindow::dwTheme() {
  if (homeActive && home) return home->th;
  if (!tabs.empty()) return tabs[size_t(active)]->ui->th;
  if (home) return home->th;
  if (!fallbackTheme_) fallbackTheme_ = std::make_unique<gx::TextTheme>();
  return *fallbackTheme_;
}

gx::Dims deskWindow::winMenuCard(gx::Context& ctx) {
  const gx::TextTheme& th = dwTheme();
  // "Minimize" and "Close" stay English in every language; the middle row is translated.
  const std::string_view middle = uitext::T(maximized ? "Restore" : "Maximize");
  const gx::Color ink = paletteColor(Role::Text);
  auto menuRow = [&](gx::Context& c, gx::Clickable& click, std::string_view text) {
    const bool hovered = click.hovered(c);
    return click.layout(c, [&](gx::Context& r) {
      // The label is measured before anything is drawn, because the hover fill needs its size and
      // must lie beneath the text; the recorded call is replayed after the fill.
      gx::Measured label = gx::measure(r, [&](gx::Context& l) {
        return gx::Inset{6, 10, 6, 10}.layout(l, [&](gx::Context& t) {
          return gx::Label{.font = th.font(), .sizeSp = 12.5f, .color = ink, .maxLines = 1}.layout(t, text);
        });
      });
      // A label narrower than 128 dp is widened to that, while a longer translation widens its own
      // row.
      const int width = std::max(label.dims.w, r.dp(kMenuRowMinWidthDp));
      if (hovered) r.ops.fillRect(gx::RectF::ofSize(float(width), float(label.dims.h)), ink.withAlpha(kRowHoverAlpha));
      r.ops.call(label.call);
      return gx::Dims{width, label.dims.h, 0};
    });
  };
  // Dropping the minimum to zero lets the column take its natural size instead of stretching to
  // the caller's minimum.
  gx::Context loose = ctx.withConstraints({{0, 0}, ctx.cs.max});
  gx::Measured column = gx::measure(loose, [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, {
        gx::Rigid([&](gx::Context& r) { return menuRow(r, wmMin, "Minimize"); }),
        gx::Rigid([&](gx::Context& r) { return menuRow(r, wmMax, middle); }),
        gx::Rigid([&](gx::Context& r) { return menuRow(r, wmClose, "Close"); }),
    });
  });
  const int border = ctx.dp(1);
  // The border is added on both sides: a 200 by 90 column with a 1 px border makes a 202 by 92
  // card.
  const float w = float(column.dims.w + 2 * border), h = float(column.dims.h + 2 * border);
  ctx.ops.fillRoundRect(gx::RectF::ofSize(w, h), gx::Corners::all(ctx.metric.dpf(8)), paletteColor(Role::WindowBackground));
  ctx.ops.strokeRoundRect(gx::RectF::ofSize(w, h), gx::Corners::all(ctx.metric.dpf(6)), float(border),
                          paletteColor(Role::ControlFill));
  {
    // The rows start inside the border, and the block limits the offset to this one call.
    auto at = ctx.ops.pushOffset({float(border), float(border)});
    ctx.ops.call(column.call);
  }
  return {int(w), int(h), 0};
}

}  // namespace viewerapp
