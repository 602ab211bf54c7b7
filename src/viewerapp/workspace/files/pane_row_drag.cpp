#include "viewerapp/workspace/files/pane_row_drag.h"

#include "gx/drag_drop.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/workspace/files/file_pane_look.h"
#include "viewerapp/workspace/files/pane_selection.h"
#include "viewerapp/workspace/files/pane_state.h"

namespace viewerapp {

namespace {

// The row with the drop ring drawn along its inside edge.
gx::Dims ringed(gx::Context& ctx, gx::Widget row) {
  const gx::Dims d = row(ctx);
  const float w = ctx.metric.dpf(kDropRingDp);
  ctx.ops.strokeRoundRect({w / 2, w / 2, float(d.w) - w / 2, float(d.h) - w / 2},
                          gx::Corners::all(ctx.metric.dpf(float(kDropRingRadiusDp))), w, paletteColor(Role::Accent));
  return d;
}

}  // namespace

gx::Dims paneRowLayout(const gx::TextTheme& theme, paneState& f, const std::vector<wire::DirEntry>& rows, int i,
                       paneRowInput& input, gx::Context& ctx, gx::Widget row) {
  if (i < 0 || size_t(i) >= rows.size()) return row(ctx);
  const size_t at = size_t(i);
  const bool ring = f.dnd.offered && rows[at].IsDir && rows[at].Name == f.dnd.hoverFolder;
  auto drawn = [&](gx::Context& c) { return ring ? ringed(c, row) : row(c); };
  // The names are looked up only while the picture is drawn, never for a row at rest.
  auto picture = [&](gx::Context& c) { return paneDragPicture(theme, draggedNames(rows, f.sel, i), c); };
  const gx::Dims d = input.drag.layout(ctx, drawn, picture);
  ctx.ops.hitArea(gx::RectF::ofSize(float(d.w), float(d.h)), input.drop.tag(), {.passThrough = true});
  return d;
}

}  // namespace viewerapp
