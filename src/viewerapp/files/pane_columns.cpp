/*
 * Turns stored column widths into one frame's pixel layout and changes them as the user drags. The
 * layout gives the grips their places, and the pointer events on those grips write new dp widths,
 * which a later layout reads. The drag state lives in the pane's column record, so a drag carries
 * on from frame to frame.
 */
#include "viewerapp/files/pane_columns.h"

#include <algorithm>

namespace viewerapp {
namespace {

float pixelsPerDp(const gx::Metric& metric) { return metric.pxPerDp > 0 ? metric.pxPerDp : 1.0f; }

}  // namespace

fileLayout layOutColumns(const fileColumns& columns, int availPx, const gx::Metric& metric) {
  fileLayout layout;
  layout.Icon = metric.dp(kIconColumnDp);
  const int nameMin = metric.dp(kMinNameColumnDp);
  int rest = availPx - layout.Icon;
  // Size first, then modified, then type: the first that does not fit hides itself and the rest.
  for (const size_t column : {size_t{2}, size_t{1}, size_t{0}}) {
    const int width = metric.dp(static_cast<float>(columns.W[column]));
    if (rest - width < nameMin) break;
    layout.W[column] = width;
    rest -= width;
  }
  layout.Name = std::max(rest, 0);
  return layout;
}

// Columns the layout hides still count here with their stored width. At one pixel per dp, 400 px
// with other columns of 100 and 70 leaves room for 76, so a wish for 200 gives 76.
int clampColumnWidth(const fileColumns& columns, int index, int wantedDp, const gx::Metric& metric) {
  int width = std::clamp(wantedDp, kMinDataColumnDp, kMaxDataColumnDp);
  if (columns.avail >= 1) {
    int room = columns.avail - metric.dp(kIconColumnDp) - metric.dp(kMinNameColumnDp);
    for (size_t other = 0; other < kDataColumnCount; ++other) {
      if (static_cast<int>(other) != index) room -= metric.dp(static_cast<float>(columns.W[other]));
    }
    if (room < metric.dp(static_cast<float>(width)) && metric.pxPerDp > 0) {
      // The cast cuts the fraction off, so rounding never asks for more than the room.
      width = static_cast<int>(static_cast<float>(room) / metric.pxPerDp);
    }
  }
  // The minimum wins over the room, which may even be negative.
  return std::max(width, kMinDataColumnDp);
}

void applyGripEvent(fileColumns& columns, int index, const gx::PointerEvent& event, const gx::Metric& metric) {
  const auto i = static_cast<size_t>(index);
  switch (event.kind) {
    case gx::PointerKind::Press:
      columns.held = index;
      columns.grip[i].dragging = true;
      columns.startX = event.windowPos.x;
      columns.startW = columns.W[i];
      break;
    case gx::PointerKind::Drag: {
      if (columns.held != index) break;
      // The grip is on the left edge, so moving left must add width: from x 300 to 280 at two
      // pixels per dp adds 10 dp. Measuring from the press keeps clamped steps from adding up.
      const float moved = (columns.startX - event.windowPos.x) / pixelsPerDp(metric);
      columns.W[i] =
          clampColumnWidth(columns, index, static_cast<int>(static_cast<float>(columns.startW) + moved), metric);
      break;
    }
    case gx::PointerKind::Release:
    case gx::PointerKind::Cancel:
      columns.grip[i].dragging = false;
      // Another column's drag stays held when this grip's end arrives late.
      if (columns.held == index) columns.held = -1;
      break;
    default:
      break;
  }
}

void placeColumnGrips(fileColumns& columns, int heightPx, const fileLayout& layout, gx::Context& ctx) {
  const float half = ctx.metric.dpf(kGripWidthDp) / 2;
  int edge = layout.Icon + layout.Name;
  for (size_t column = 0; column < kDataColumnCount; ++column) {
    // A hidden column has no width, so skipping it leaves the edge right for the next.
    if (!layout.Shown(static_cast<int>(column))) continue;
    const float x = static_cast<float>(edge);
    ctx.ops.hitArea({x - half, 0, x + half, static_cast<float>(heightPx)}, columns.grip[column].target.tag(),
                    {.cursor = gx::Cursor::ResizeColumn});
    edge += layout.W[column];
  }
}

void followColumnGrips(fileColumns& columns, const gx::Context& ctx) {
  for (size_t index = 0; index < kDataColumnCount; ++index) {
    for (const gx::PointerEvent& event : ctx.pointerEvents(columns.grip[index].target.tag())) {
      applyGripEvent(columns, static_cast<int>(index), event, ctx.metric);
    }
  }
}

}  // namespace viewerapp
