/*
 * Draws the transfer card from the frame's rows and lines, and measures the least height of its
 * compact form. Both tasks go through shelfCard, which sets a badge and the header beside or above
 * the list, so the measured height comes from the same parts that are drawn. The header changes
 * with whether some row is unfinished; the list draws a group, a member or a plain row per line.
 * Open groups, the selection, the priority bar and the lines' controls are read from view.shelf,
 * so they carry over between frames.
 */
#include "viewerapp/workspace/files/transfer_shelf.h"

#include <algorithm>
#include <string>

#include "base/format.h"
#include "gx/layout.h"
#include "uiicon/uiicon.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/list_toast.h"
#include "viewerapp/kit/session_colors.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/kit/viewer_draw.h"
#include "viewerapp/window/dock_modes.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/files/shelf_state.h"
#include "viewerapp/workspace/files/shelf_stats.h"
#include "viewerapp/workspace/files/workspace_geometry.h"

namespace viewerapp {

namespace {

constexpr float kStatKeyMinWidthDp = 44;

// False for no rows at all, so an empty shelf gets the summary rather than the statistics.
bool anyUnfinished(const std::vector<xferView>& rows) {
  return std::any_of(rows.begin(), rows.end(), [](const xferView& v) { return !isFinished(v.state); });
}

gx::Dims gap(gx::Context& ctx, float wDp, float hDp) { return gx::spacer(ctx, wDp, hDp); }

// The badge: the right arrow in accent on a faint accent square.
gx::Dims badge(gx::Context& ctx) {
  const gx::Color accent = paletteColor(Role::Accent);
  return zvnHomePanel(ctx, accent.withAlpha(24), gx::Color{}, 8, 10, uiicon::Widget{uiicon::ArrowRight, accent, 20});
}

// One statistic: the key at least 44 dp wide, then its value, on a shared baseline.
gx::Dims statRow(const gx::TextTheme& theme, const std::string& key, const std::string& value, gx::Context& ctx) {
  auto keyLabel = [&](gx::Context& c) {
    gx::Dims d = zvnLabel(theme, key, paletteColor(Role::MutedText), gx::Weight::Bold, 8)(c);
    // The label is drawn first and its reported width raised afterwards, which leaves the blank
    // space to the right of the key. At 1 px per dp a 30 px key reports 44, so short keys line
    // their values up in a column; a key wider than that pushes its own value further right.
    d.w = std::max(d.w, c.dp(kStatKeyMinWidthDp));
    return d;
  };
  return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Baseline}.layout(
      ctx, {gx::Rigid(keyLabel),
            gx::Rigid(zvnLabel(theme, value, paletteColor(Role::Text), gx::Weight::Medium, 9))});
}

// A chip of the priority bar.
gx::Dims chip(const gx::TextTheme& theme, gx::Clickable& click, std::string_view text, gx::Color ink,
              gx::Context& ctx) {
  const bool hover = click.hovered(ctx);
  return click.layout(ctx, [&](gx::Context& c) {
    return zvnViewerPanel(c, chromeColor(3).withAlpha(hover ? 22 : 11), 8,
                          zvnLabel(theme, text, ink, gx::Weight::Bold, 9), 6);
  });
}

// Takes the place of the hint while prioOpen is set. The chips are drawn here without their clicks
// being taken, so nothing in this function changes the priority or closes the bar.
gx::Dims priorityBar(ui& view, gx::Context& ctx) {
  const std::string label = base::format("PRIORITY · %d", view.shelf->prioTargets.size());
  const gx::TextTheme& th = view.th;
  auto after = [](gx::Context& c) { return gap(c, 4, 0); };
  return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
      ctx, {gx::Rigid(zvnLabel(th, label, paletteColor(Role::MutedText), gx::Weight::Bold, 8)),
            gx::Rigid([](gx::Context& c) { return gap(c, 7, 0); }),
            gx::Rigid([&](gx::Context& c) { return chip(th, view.shelf->prioHigh, "High", toGx(kBrandYellow), c); }),
            gx::Rigid(after),
            gx::Rigid([&](gx::Context& c) { return chip(th, view.shelf->prioNorm, "Normal", chromeColor(3), c); }),
            gx::Rigid(after),
            gx::Rigid([&](gx::Context& c) { return chip(th, view.shelf->prioLow, "Low", chromeColor(4), c); }),
            gx::Rigid(after),
            gx::Rigid([&](gx::Context& c) { return chip(th, view.shelf->prioClose, "✕", chromeColor(4), c); }),
            gx::Rigid(after)});
}

// The kicker, the statistics or the summary, "Clear" and the priority area, top to bottom.
gx::Dims header(ui& view, gx::Context& ctx, const std::vector<xferView>& rows, int64_t up, int64_t down) {
  const gx::TextTheme& th = view.th;
  const bool moving = anyUnfinished(rows);
  // One of stats and summary is filled and the other left empty. Both are locals of the header
  // because the widgets below refer to stats by address, and it has to live until the final layout
  // call returns.
  const auto stats = moving ? shelfStats(rows, up, down, ctx.now) : std::vector<std::pair<std::string, std::string>>{};
  const std::string summary = moving ? std::string() : shelfSubtitle(rows, up, down);
  const bool queued =
      std::any_of(rows.begin(), rows.end(), [](const xferView& v) { return v.state == xferState::Queued; });

  auto kicker = zvnKicker(th, "TRANSFERS");
  auto statLines = [&](gx::Context& c) {
    // Each statistic under a 3 dp gap; the rows are named here, a gx::Widget only borrows them.
    struct statLine {
      const gx::TextTheme* theme;
      const std::pair<std::string, std::string>* stat;
      gx::Dims operator()(gx::Context& cc) const {
        return gx::Flex{.axis = gx::Axis::Vertical}.layout(
            cc, {gx::Rigid([](gx::Context& x) { return gap(x, 0, 3); }),
                 gx::Rigid([&](gx::Context& x) { return statRow(*theme, stat->first, stat->second, x); })});
      }
    };
    std::vector<statLine> parts;
    // All the parts are added before the first child is made from them. A push_back after that
    // could move the elements and leave the children borrowing freed memory.
    for (const auto& stat : stats) parts.push_back({&th, &stat});
    std::vector<gx::FlexChild> children;
    for (const statLine& p : parts) children.push_back(gx::Rigid(p));
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, children);
  };
  auto summaryLine = zvnLabel(th, summary, paletteColor(Role::MutedText), gx::Weight::Medium, 9);
  auto clear = [&](gx::Context& c) -> gx::Dims {
    // Offered when there are rows and all of them are finished. The gap belongs to the same column
    // as the button, so both go away together.
    if (rows.empty() || moving) return {};
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        c, {gx::Rigid([](gx::Context& cc) { return gap(cc, 0, 4); }),
            gx::Rigid([&](gx::Context& cc) { return zvnButton(th, view.shelf->clearBtn, "Clear", kButtonStylePlain, cc); })});
  };
  auto priority = [&](gx::Context& c) -> gx::Dims {
    // An open bar stays even after the last queued row has started or ended; the hint needs a row
    // that is still queued.
    if (!view.shelf->prioOpen && !queued) return {};
    auto body = [&](gx::Context& cc) -> gx::Dims {
      if (view.shelf->prioOpen) return priorityBar(view, cc);
      return zvnLabel(th, "Right-click a queued row to set its priority", paletteColor(Role::MutedText),
                      gx::Weight::Medium, 8)(cc);
    };
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        c, {gx::Rigid([](gx::Context& cc) { return gap(cc, 0, 7); }), gx::Rigid(body)});
  };
  // The second child is the statistics while something is unfinished and the summary line
  // otherwise, so the header's height changes with the rows and cannot be taken as a constant.
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(
      ctx, {gx::Rigid(kicker), moving ? gx::Rigid(statLines) : gx::Rigid(summaryLine), gx::Rigid(clear),
            gx::Rigid(priority)});
}

// One line of the list: a batch group's header, a member row under it, or a plain row.
gx::Dims lineElement(ui& view, const shelfLine& line, gx::Context& c) {
  // Found by the line's key and not by its index, so a line keeps its own controls when lines
  // above it come or go.
  shelfCtl& ctl = view.shelf->ctlOf[line.key];
  if (line.isGroup) {
    return xferGroupRow(view.th, line.group, view.shelf->openBatches.contains(line.group.batch), &ctl.open, &ctl,
                        ctl.tag.tag(), c);
  }
  // The selection holds the addresses of the row objects, so a row stays selected when it changes
  // its place in the list.
  const bool selected = view.shelf->sel.contains(line.row.ptr.get());
  auto row = [&](gx::Context& cc) { return xferSingleRow(view.th, &ctl, ctl.tag.tag(), selected, cc, line.row); };
  // A member goes through the same row widget as a plain row, merely indented, so its controls and
  // selection work alike.
  if (!line.member) return row(c);
  return gx::Inset{.left = kShelfMemberIndentDp}.layout(c, row);
}

// Also used when the card is measured without rows, so the least height allows for the sentence
// that will be drawn.
gx::Dims emptyList(ui& view, gx::Context& ctx) {
  return zvnLabel(view.th, "Your uploads and downloads will appear here.", paletteColor(Role::MutedText),
                  gx::Weight::Medium, 10)(ctx);
}

gx::Dims lineList(ui& view, gx::Context& ctx, const std::vector<xferView>& rows, const std::vector<shelfLine>& lines) {
  if (rows.empty()) return emptyList(view, ctx);
  // The index is not checked, so the count handed to zvnList has to be the size of these same
  // lines.
  auto element = [&](gx::Context& c, int i) { return lineElement(view, lines[size_t(i)], c); };
  return zvnList(view.th, view.shelf->list, int(lines.size()), element, ctx);
}

// How the list is given its height: the room the card leaves it, or its first line's own height
// (to measure the least card that draws nothing over anything else).
enum class listHeight { Rest, FirstLine };

// Wide form: badge, header and list in one row. Compact form: badge and header in a row, with the
// list below. The height mode decides whether the list fills the room left over or stands at the
// height of its first line; the rest of the card is built the same way for drawing and for
// measuring.
gx::Dims shelfCard(ui& view, gx::Context& ctx, const std::vector<xferView>& rows, const std::vector<shelfLine>& lines,
                   int64_t up, int64_t down, bool compact, listHeight height) {
  auto head = [&](gx::Context& c) { return header(view, c, rows, up, down); };
  auto list = [&](gx::Context& c) -> gx::Dims {
    if (height == listHeight::Rest) return lineList(view, c, rows, lines);
    // The lines are tested as well as the rows because front() on an empty vector is undefined.
    if (rows.empty() || lines.empty()) return emptyList(view, c);
    return lineElement(view, lines.front(), c);
  };
  // A flexed child shares out the room that is left, and a measurement with unbounded height has
  // no such room, so there the list is rigid.
  const gx::FlexChild listChild = height == listHeight::Rest ? gx::Flexed(1, list) : gx::Rigid(list);
  auto mark = [](gx::Context& c) { return badge(c); };
  auto content = [&](gx::Context& c) -> gx::Dims {
    // The card fills the room it is given (where bounded); the list takes what is left. Measured,
    // it is as tall as its own parts.
    gx::Context full = c;
    // Raising the minimum to the maximum is what makes the card fill its room. An unbounded
    // maximum is left alone, since it would ask for an infinite size.
    if (full.cs.max.x < gx::kInfinity) full.cs.min.x = full.cs.max.x;
    if (full.cs.max.y < gx::kInfinity && height == listHeight::Rest) full.cs.min.y = full.cs.max.y;
    if (!compact) {
      return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
          full, {gx::Rigid(mark), gx::Rigid([](gx::Context& cc) { return gap(cc, 10, 0); }), gx::Rigid(head),
                 gx::Rigid([](gx::Context& cc) { return gap(cc, kShelfListGapDp, 0); }), listChild});
    }
    auto top = [&](gx::Context& cc) {
      return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
          cc, {gx::Rigid(mark), gx::Rigid([](gx::Context& x) { return gap(x, 10, 0); }), gx::Rigid(head)});
    };
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        full, {gx::Rigid(top), gx::Rigid([](gx::Context& cc) { return gap(cc, 0, 10); }), listChild});
  };
  return zvnHomePanel(ctx, paletteColor(Role::Panel), paletteColor(Role::Line), 14, kShelfInsetDp, content);
}

}  // namespace

// The axis is set once here; the drawing code relies on it and does not set it again.
shelfState::shelfState() { list.list.axis = gx::Axis::Vertical; }

// The dock mode is looked up for the current tab, so the answer can change with the tab.
// railGaveWay overrides the dock choice and needs this frame's value before anyone asks, or the
// rail and the workspace could disagree about who shows the shelf.
bool shelfInRail(const ui& view) {
  return !shelfUnderPanes(view.menuDocks[size_t(sectionIndex(view.tab))], view.portrait, view.railFolded) &&
         !view.shelf->railGaveWay;
}

gx::Dims zvnTransferShelf(ui& view, gx::Context& ctx, const std::vector<xferView>& rows,
                          const std::vector<shelfLine>& lines, int64_t up, int64_t down, bool compact) {
  return shelfCard(view, ctx, rows, lines, up, down, compact, listHeight::Rest);
}

int shelfLeastHeightPx(ui& view, const gx::Context& ctx, const std::vector<xferView>& rows,
                       const std::vector<shelfLine>& lines, int64_t up, int64_t down) {
  // The width is fixed at the context's maximum, so the parts are laid out as wide as they will be
  // drawn, while the height may run from 0 without a bound.
  gx::Context open = ctx.withConstraints({{ctx.cs.max.x, 0}, {ctx.cs.max.x, gx::kInfinity}});
  // Lays out the real widgets with the live shelf state, but takes just the height: the drawing
  // that was recorded is not replayed.
  return gx::measure(open, [&](gx::Context& c) {
           return shelfCard(view, c, rows, lines, up, down, true, listHeight::FirstLine);
         }).dims.h;
}

}  // namespace viewerapp
