/*
 * Turns the frame's transfer rows into the text and fill of a floating pill, tracks its dragging
 * and draws it over a given area. The state passes through view.shelf: xferPillUpdate rewrites
 * text and fill, xferPillDest may extend that text, and the drawing functions read them back.
 * Dragging is a loop across frames: place records in origin where the body goes, and the next
 * frame's update adds the pointer's movement to it. So update has to run before the frame's place,
 * and xferPillDest after xferPillUpdate, which clears the text.
 */
#include "viewerapp/workspace/files/transfer_pill.h"

#include <algorithm>
#include <cmath>

#include "base/saturating.h"
#include "gx/clickable.h"
#include "gx/layout.h"
#include "gx/text.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/viewer_draw.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/files/shelf_state.h"
#include "viewerapp/workspace/files/shelf_stats.h"

namespace viewerapp {

void xferPillUpdate(ui& view, gx::Context& ctx, const std::vector<xferView>& rows, int64_t up, int64_t down,
                    bool linked) {
  // Text and fill start from nothing on each call, so a lost link or a "✓" that has run out leaves
  // the text empty, which hides the pill.
  view.shelf->quiet.clear();
  view.shelf->pill.ratio = 0;
  view.shelf->pill.determinate = false;
  if (!linked) return;
  const bool moving = std::any_of(rows.begin(), rows.end(), [](const xferView& v) { return !isFinished(v.state); });
  if (moving) {
    view.shelf->quiet = "⇅  " + shelfSubtitle(rows, up, down);
    view.shelf->quietUntil = ctx.now + kPillDoneShow;
    const pillFill fill = xferPillFill(rows);
    view.shelf->pill.determinate = fill.determinate;
    view.shelf->pill.ratio = fill.ratio;
    return;
  }
  if (ctx.now >= view.shelf->quietUntil) return;
  view.shelf->quiet = "✓  " + shelfSubtitle(rows, up, down);
  view.shelf->pill.ratio = 1;
  view.shelf->pill.determinate = true;
  ctx.invalidateAt(view.shelf->quietUntil);  // nothing else may redraw when the "✓" is due to go
}

void xferPillDest(ui& view, gx::Context& ctx, const std::string& destination, base::SteadyTime destinationTime) {
  // A default time means no drop. Nothing is appended to an empty text, so a drop by itself does
  // not bring the pill up.
  if (view.shelf->quiet.empty() || destination.empty() || destinationTime == base::SteadyTime{}) return;
  const base::SteadyTime until = destinationTime + kPillDestShow;
  if (ctx.now >= until) return;
  view.shelf->quiet += "  →  " + destination;
  ctx.invalidateAt(until);
}

// Finished rows leave both sums, so the fill can fall back: 300 of 400 bytes and 0 of 100 give
// 0.6, and once the first row finishes the second alone gives 0.
pillFill xferPillFill(const std::vector<xferView>& rows) {
  int unfinished = 0, unknown = 0;
  int64_t size = 0, done = 0;
  for (const xferView& v : rows) {
    if (isFinished(v.state)) continue;
    ++unfinished;
    // An unfinished row of size zero counts as unknown too, and a single such row makes the whole
    // fill indeterminate.
    if (v.size <= 0) {
      ++unknown;
      continue;
    }
    size = base::saturatingAdd(size, v.size);
    // Clamped row by row, so a count beyond its row's size cannot make up for bytes another row
    // still lacks, and the ratio stays within 0 to 1.
    done = base::saturatingAdd(done, std::clamp<int64_t>(v.done, 0, v.size));
  }
  if (unfinished == 0) return {true, 1};
  if (unknown > 0 || size < 1) return {false, 0};
  return {true, static_cast<float>(static_cast<double>(done) / static_cast<double>(size))};
}

bool update(xferPill& pill, gx::Context& ctx) {
  bool dragEnded = false;
  const float slop = ctx.metric.dpf(kPillDragSlopDp);
  for (const gx::PointerEvent& e : ctx.pointerEvents(pill.drag.target.tag())) {
    switch (e.kind) {
      case gx::PointerKind::Press:
        pill.grab = e.pos;
        pill.held = false;
        pill.drag.dragging = true;
        break;
      case gx::PointerKind::Release:
      case gx::PointerKind::Cancel:
        // Read before held is cleared, and kept once true, since one frame may bring a drag's end
        // and then another press.
        dragEnded = dragEnded || pill.held;
        pill.held = false;
        pill.drag.dragging = false;
        break;
      case gx::PointerKind::Drag: {
        // Positions are relative to where the pill was placed last frame, so each frame applies
        // only the pointer's movement since then.
        const gx::PointF d = e.pos - pill.grab;
        // The slop is tested until the drag starts; after that, moves back within it count as
        // well. At 1 px per dp a 5 px move does nothing, while a 7 px move shifts the pill by all
        // 7.
        if (!pill.held && std::hypot(d.x, d.y) <= slop) break;
        pill.held = true;
        // Set from origin rather than added to pos, so several events in one frame do not pile up:
        // from 100, offsets of 10 and then 15 end at 115, not 125.
        pill.pos = pill.origin + d;
        pill.moved = true;
        break;
      }
      default: break;
    }
  }
  return dragEnded;
}

gx::PointF place(xferPill& pill, gx::Point bodySize, gx::Point areaSize, float marginPx) {
  const float freeW = float(areaSize.x - bodySize.x), freeH = float(areaSize.y - bodySize.y);
  if (!pill.moved) pill.pos = {freeW * 0.5f, freeH - marginPx};
  // With a body larger than the area the free space is negative, and the outer max then puts the
  // corner at 0. The result is stored, so a dragged pill pushed in by a smaller area stays there
  // when the area grows again.
  pill.pos.x = std::max(std::min(pill.pos.x, freeW), 0.0f);
  pill.pos.y = std::max(std::min(pill.pos.y, freeH), 0.0f);
  pill.origin = pill.pos;
  return pill.pos;
}

bool xferPillOpens(ui& view, gx::Context& ctx) {
  const bool dragged = update(view.shelf->pill, ctx);
  // A press that became a drag ends over the pill (it moved along): that release is no click.
  const bool clicked = view.shelf->peekBtn.clicked(ctx);
  // dragged covers a drag that ended in this frame, held one that is still going on.
  return clicked && !dragged && !view.shelf->pill.held;
}

// The body is recorded first and replayed at an offset, because its place depends on its size.
gx::Dims xferPillOverlay(ui& view, gx::Context& ctx) {
  const gx::Point area = ctx.cs.max;
  gx::Context loose = ctx.withConstraints(gx::Constraints::loose(area));
  gx::Recording rec = ctx.ops.record();
  const gx::Dims body = xferPillBody(view, loose);
  const gx::CallOp call = rec.stop();
  const gx::PointF at = place(view.shelf->pill, body.size(), area, ctx.metric.dpf(kPillMarginDp));
  {
    auto offset = ctx.ops.pushOffset({std::trunc(at.x), std::trunc(at.y)});
    ctx.ops.call(call);
  }
  return {area.x, area.y, 0};
}

gx::Dims xferPillBody(ui& view, gx::Context& ctx) {
  const gx::Measured text = gx::measure(ctx, [&](gx::Context& c) {
    return gx::Inset::uniform(8).layout(c, [&](gx::Context& cc) {
      return gx::Label{.font = view.th.font(), .sizeSp = 11, .color = kPillInk, .maxLines = 1}.layout(
          cc, uitext::T(view.shelf->quiet));
    });
  });
  const gx::Point size = text.dims.size();
  const xferPill& pill = view.shelf->pill;
  const bool hovered = view.shelf->peekBtn.hovered(ctx);
  return view.shelf->peekBtn.layout(ctx, [&](gx::Context& c) {
    roundedFill(c, size, hovered ? kPillBody.withAlpha(kPillBodyHoverAlpha) : kPillBody, 8);
    // A known share of 0.25 on a 200 px pill fills 50 px. An unknown one fills the full width, at
    // the fainter alpha chosen below.
    const int fillW = pill.determinate
                          ? int(std::lround(float(size.x) * std::clamp(pill.ratio, 0.0f, 1.0f)))
                          : size.x;
    const gx::Color fill =
        paletteColor(Role::Success).withAlpha(pill.determinate ? kPillFillAlpha : kPillIndeterminateAlpha);
    if (fillW > 0) {
      // The bar's left end is rounded like the pill, its right end straight.
      auto clip = c.ops.pushClip(gx::RectF::ofSize(float(fillW), float(size.y)));
      roundedFill(c, size, fill, 8);
    }
    c.ops.call(text.call);
    // The open hand over the pill, the closed one while it is dragged.
    c.ops.hitArea(gx::RectF::ofSize(float(size.x), float(size.y)), pill.drag.target.tag(),
                  {.passThrough = true, .cursor = pill.held ? gx::Cursor::Grabbing : gx::Cursor::Grab});
    return text.dims;
  });
}

}  // namespace viewerapp
