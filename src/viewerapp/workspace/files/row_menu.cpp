#include "viewerapp/workspace/files/row_menu.h"

#include "base/format.h"
#include "gx/layout.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/files/pane_geometry.h"
#include "viewerapp/workspace/files/pane_selection.h"

namespace viewerapp {

namespace {

// One item with its gap above, at least kRowMenuItemMinWidthDp wide; kept in a list that outlives
// the column laying it out.
struct itemWidget {
  const gx::TextTheme* theme;
  rowMenuItem item;
  gx::Dims operator()(gx::Context& c) const {
    return gx::Inset{kRowMenuItemGapDp, 0, 0, 0}.layout(c, [&](gx::Context& cc) {
      gx::Context wide = cc.withConstraints({{cc.dp(kRowMenuItemMinWidthDp), 0}, cc.cs.max});
      return zvnButton(*theme, *item.click, item.label, item.style, wide);
    });
  }
};

}  // namespace

std::vector<rowMenuItem> rowMenuItems(ui& view, bool remote, int selected) {
  const bool single = selected == 1;
  std::vector<rowMenuItem> items;
  if (single) items.push_back({"Open", &view.rmOpen, kButtonStylePlain});
  items.push_back({remote ? "Download" : "Upload", &view.rmXfer, kButtonStylePrimary});
  if (single) items.push_back({"Rename", &view.rmRename, kButtonStylePlain});
  items.push_back({"Delete", &view.rmDelete, kButtonStyleDanger});
  items.push_back({"Copy path", &view.rmCopy, kButtonStylePlain});
  return items;
}

gx::Dims rowMenuCard(ui& view, bool remote, const std::vector<wire::DirEntry>& shown, const std::set<std::string>& sel,
                     gx::Context& ctx) {
  const int selected = selectedVisibleCount(shown, sel);
  const std::string heading = base::format(uitext::T("%d selected"), selected);
  std::vector<itemWidget> items;
  for (const rowMenuItem& item : rowMenuItems(view, remote, selected)) items.push_back({&view.th, item});
  return zvnHomePanel(ctx, paletteColor(Role::Panel), paletteColor(Role::Line), 14, 8, [&](gx::Context& c) {
    // The heading is already translated; its label's own lookup leaves it as it is.
    const zvnLabel title(view.th, heading, paletteColor(Role::MutedText), gx::Weight::Bold, 9);
    std::vector<gx::FlexChild> column{gx::Rigid(title)};
    for (const itemWidget& item : items) column.push_back(gx::Rigid(item));
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, column);
  });
}

void placeRowMenuCard(ui& view, bool remote, gx::PointF askedAt, const std::vector<wire::DirEntry>& shown,
                      const std::set<std::string>& sel, gx::Context& ctx) {
  const gx::Point pane = ctx.cs.min;
  gx::Context inside = ctx.withConstraints(gx::Constraints::loose(pane));
  const gx::Measured card =
      gx::measure(inside, [&](gx::Context& c) { return rowMenuCard(view, remote, shown, sel, c); });
  const gx::Point at = placeRowMenu(askedAt, card.dims.size(), pane);
  auto offset = ctx.ops.pushOffset(gx::PointF(at));
  // The card's own area lies under its buttons, so a press between them neither reaches the rows
  // nor closes the menu.
  ctx.ops.hitArea(gx::RectF::ofSize(float(card.dims.w), float(card.dims.h)), &view.rowMenuAt);
  ctx.ops.call(card.call);
}

}  // namespace viewerapp
