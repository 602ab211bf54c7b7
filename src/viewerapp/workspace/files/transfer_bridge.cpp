/*
 * Draws the panel of transfer buttons for a pair of panes and reports how much space it takes.
 * unfinishedCounts supplies the numbers and the busy flag, measureBridge lays the bridge out in
 * trial rooms to get its sizes, and zvnTransferBridge builds the real one. Measuring goes through
 * the same layout as drawing, so captions, counts and the stop button change both alike.
 */
#include "viewerapp/workspace/files/transfer_bridge.h"

#include <string>
#include <string_view>

#include "gx/layout.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/session_colors.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/files/shelf_state.h"

namespace viewerapp {

namespace {

// One button of the bridge with its caption (unless left out) and, when above 0, its count.
struct bridgeUnit {
  // theme and click are borrowed from the view, and the two string views do not own their text, so
  // a unit must not outlive the call that builds it.
  const gx::TextTheme* theme;
  gx::Clickable* click;
  std::string_view arrow;
  zvnButtonStyle style;
  std::string_view caption;
  int count;
  bridgeCaptions captions = bridgeCaptions::Shown;

  gx::Dims operator()(gx::Context& ctx) const {
    const std::string number = std::to_string(count);
    auto button = [&](gx::Context& c) { return zvnButton(*theme, *click, arrow, style, c); };
    auto captionLabel = zvnLabel(*theme, caption, chromeColor(4), gx::Weight::Bold, 7);
    auto countLabel = zvnLabel(*theme, number, toGx(kBrandYellow), gx::Weight::Bold, 9);
    // At a count of 0 this takes no space, so the captioned column can keep it as a child.
    auto shown = [&](gx::Context& c) { return count > 0 ? countLabel(c) : gx::Dims{}; };
    auto gap = [](gx::Context& c) { return gx::spacer(c, 0, 4); };
    const gx::Flex column{.axis = gx::Axis::Vertical, .alignment = gx::Alignment::Middle};
    if (captions == bridgeCaptions::LeftOut) {
      // The gap goes too, so a bare button has no 4 dp of empty space under it.
      if (count <= 0) return column.layout(ctx, {gx::Rigid(button)});
      return column.layout(ctx, {gx::Rigid(button), gx::Rigid(gap), gx::Rigid(shown)});
    }
    return column.layout(ctx, {gx::Rigid(button), gx::Rigid(gap), gx::Rigid(captionLabel), gx::Rigid(shown)});
  }
};

}  // namespace

bridgeCounts unfinishedCounts(const std::vector<xferView>& rows) {
  bridgeCounts out;
  for (const xferView& v : rows) {
    if (isFinished(v.state)) continue;
    (v.dir == xferDir::Upload ? out.uploads : out.downloads) += 1;
    // One unfinished row is enough, even if it is only queued. Two unfinished uploads and a
    // finished download give uploads 2, downloads 0 and busy true.
    out.busy = true;
  }
  return out;
}

gx::Dims zvnTransferBridge(ui& view, gx::Context& ctx, bool stacked, int uploads, int downloads, bool busy,
                           bridgeCaptions captions, bridgePlace place) {
  // The arrows follow the panes: upload points down when they are stacked and right when they are
  // side by side, and download points the opposite way.
  const bridgeUnit up{&view.th, &view.uploadBtn, stacked ? "↓" : "→", kButtonStyleBrand, "UPLOAD", uploads, captions};
  const bridgeUnit down{&view.th, &view.downloadBtn, stacked ? "↑" : "←", kButtonStylePrimary, "DOWNLOAD", downloads,
                        captions};
  // Uses the shelf's own cancel-all clickable, so a press here arrives as a press there. The fixed
  // count of 0 keeps a number from showing.
  const bridgeUnit stop{&view.th, &view.shelf->cancelAllBtn, "✕", kButtonStyleSolidRed, "STOP ALL", 0, captions};
  // Stacked panes alone do not make a row: in any place other than Between the units stay in a
  // column.
  const bool row = stacked && place == bridgePlace::Between;
  const gx::Axis axis = row ? gx::Axis::Horizontal : gx::Axis::Vertical;
  auto gap = [&](gx::Context& c) {
    return row ? gx::spacer(c, kBridgeRowGapDp, 0) : gx::spacer(c, 0, kBridgeColumnGapDp);
  };
  // Draws nothing and reports the minimum size it is given, which is how it fills its flexed
  // share.
  auto room = [](gx::Context& c) { return gx::Dims{c.cs.min.x, c.cs.min.y, 0}; };
  auto units = [&](gx::Context& c) {
    // The units sit in the middle of the bridge's length: equal room before and after them.
    gx::Context along = c;
    // Only a bounded length is stretched to its maximum; with an infinite one the units keep their
    // natural length instead of asking for endless room.
    if (axis == gx::Axis::Horizontal && along.cs.max.x < gx::kInfinity) along.cs.min.x = along.cs.max.x;
    if (axis == gx::Axis::Vertical && along.cs.max.y < gx::kInfinity) along.cs.min.y = along.cs.max.y;
    std::vector<gx::FlexChild> children{gx::Flexed(1, room), gx::Rigid(up), gx::Rigid(gap), gx::Rigid(down)};
    if (busy) {
      children.push_back(gx::Rigid(gap));
      children.push_back(gx::Rigid(stop));
    }
    children.push_back(gx::Flexed(1, room));
    return gx::Flex{.axis = axis, .alignment = gx::Alignment::Middle}.layout(along, children);
  };
  return chrome(ctx, view.th, [&](gx::Context& c) {
    return zvnHomePanel(c, chromeColor(1), chromeColor(2), 14, 9, units);
  });
}

bridgeSizes measureBridge(ui& view, const gx::Context& ctx, const bridgeCounts& counts) {
  const auto measured = [&](bool stacked, bridgeCaptions captions) {
    // Only the thickness is left open. For stacked panes 800 wide the room is 800 by infinity, so
    // the height that comes back is the bridge's own, while the length is the one it will really
    // have.
    const gx::Point room = stacked ? gx::Point{ctx.cs.max.x, gx::kInfinity} : gx::Point{gx::kInfinity, ctx.cs.max.y};
    gx::Context open = ctx.withConstraints({{0, 0}, room});
    // Only the dimensions are kept; the recorded drawing is never called, so a trial puts nothing
    // on screen.
    return gx::measure(open, [&](gx::Context& b) {
             return zvnTransferBridge(view, b, stacked, counts.uploads, counts.downloads, counts.busy, captions);
           }).dims;
  };
  return {.row = measured(true, bridgeCaptions::Shown).h,
          .bareRow = measured(true, bridgeCaptions::LeftOut).h,
          .column = measured(false, bridgeCaptions::Shown).w};
}

}  // namespace viewerapp
