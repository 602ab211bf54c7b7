/*
 * Lays the toolbar out in two steps: first the five buttons are measured at their natural size,
 * then the measured parts are set into as many rows as the width needs. paneToolbar gives the
 * pixel widths and gaps to arrangeToolbar, which only does arithmetic, and turns its row counts
 * into lines of a column. The button array, the gap table and the widths share one index, so their
 * order must agree.
 */
#include "viewerapp/workspace/files/pane_toolbar.h"

#include <algorithm>
#include <array>
#include <functional>

#include "gx/layout.h"
#include "uiicon/uiicon.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/input.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/files/file_pane_look.h"
#include "viewerapp/workspace/files/pane_state.h"

namespace viewerapp {

namespace {

// The gap after each button: after refresh and before the filter 8 dp, else 5 dp.
constexpr std::array<float, 5> kGapAfterDp{5, 8, 5, 5, 8};

}  // namespace

// Greedy fill in one pass. Widths 30, 30, 80 with gaps 5, 8, 5 in a room of 150: the second button
// ends at 65, the third would end at 153 and starts a new row, giving rows {2, 1}. The filter
// would then start at 85, and with a least width of 60 it ends at 145, so it stays beside.
toolbarRows arrangeToolbar(std::span<const int> widthsPx, std::span<const int> gapsPx, int filterLeastPx,
                           int roomPx) {
  const size_t n = std::min(widthsPx.size(), gapsPx.size());
  toolbarRows rows;
  int x = 0, count = 0;  // the current row's width and buttons
  for (size_t i = 0; i < n; ++i) {
    const int at = count == 0 ? 0 : x + gapsPx[i - 1];
    // Without the count check, a first button wider than the room would push an empty row. At a
    // break the gap before the button is dropped with the old row.
    if (count > 0 && at + widthsPx[i] > roomPx) {
      rows.buttons.push_back(count);
      x = widthsPx[i];
      count = 1;
      continue;
    }
    x = at + widthsPx[i];
    ++count;
  }
  if (count > 0) rows.buttons.push_back(count);
  // The check on n keeps gapsPx[n - 1] in range when there are no buttons.
  const int afterLast = n > 0 ? x + gapsPx[n - 1] : 0;
  rows.filterBeside = afterLast + filterLeastPx <= roomPx;
  return rows;
}

gx::Dims paneToolbar(ui& view, paneState& f, bool loading, bool showHidden, gx::Context& ctx) {
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  return gx::Inset{0, 10, 8, 10}.layout(full, [&](gx::Context& c) {
    // The buttons at their natural size, each laid out once and placed by its row.
    gx::Context loose = c.withConstraints({{0, 0}, {gx::kInfinity, gx::kInfinity}});
    const zvnButtonStyle hiddenStyle = showHidden ? kButtonStylePrimary : kButtonStylePlain;
    const std::array<gx::Measured, 5> buttons{
        gx::measure(loose, [&](gx::Context& b) { return zvnSquareButton(view.th, f.upBtn, "↑", b); }),
        gx::measure(loose, [&](gx::Context& b) { return zvnSquareIcon(f.refreshBtn, uiicon::Refresh, loading, b); }),
        gx::measure(loose, [&](gx::Context& b) { return zvnButton(view.th, f.allBtn, "Select all", kButtonStylePlain, b); }),
        gx::measure(loose, [&](gx::Context& b) { return zvnButton(view.th, f.newBtn, "+ Folder", kButtonStylePlain, b); }),
        gx::measure(loose, [&](gx::Context& b) { return zvnButton(view.th, f.hiddenBtn, "Hidden", hiddenStyle, b); }),
    };
    std::array<int, 5> widths{}, gaps{};
    std::array<placedPart, 5> placed{};
    std::vector<spacerW> gapAfter;
    for (size_t i = 0; i < buttons.size(); ++i) {
      widths[i] = buttons[i].dims.w;
      gaps[i] = c.dp(kGapAfterDp[i]);
      placed[i] = {&buttons[i]};
      gapAfter.emplace_back(kGapAfterDp[i]);
    }
    // The room is the width inside the 10 dp side insets, in pixels like the widths and gaps.
    const toolbarRows rows = arrangeToolbar(widths, gaps, c.dp(kFilterLeastDp), c.cs.max.x);

    auto filter = [&](gx::Context& cc) { return zvnEditor(view.th, f.filterEd, "Filter…", cc); };
    const gx::Flex across{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle};
    // One row of buttons from `first`, `count` of them; with the filter after them when it is beside.
    const auto buttonRow = [&](size_t first, size_t count, bool withFilter, gx::Context& rc) {
      std::vector<gx::FlexChild> children;
      for (size_t i = first; i < first + count; ++i) {
        children.push_back(gx::Rigid(placed[i]));
        // A row without the filter ends at its last button, with no trailing gap, just as
        // arrangeToolbar counted it.
        if (i + 1 < first + count || withFilter) children.push_back(gx::Rigid(gapAfter[i]));
      }
      if (withFilter) children.push_back(gx::Flexed(1, filter));
      return across.layout(rc, children);
    };
    std::vector<std::function<gx::Dims(gx::Context&)>> lines;  // the column below borrows them
    lines.reserve(rows.buttons.size() + 1);
    size_t first = 0;
    for (size_t row = 0; row < rows.buttons.size(); ++row) {
      const int count = rows.buttons[row];
      const bool withFilter = rows.filterBeside && row + 1 == rows.buttons.size();
      // first and count are captured by value: the line runs only when the column is laid out,
      // after the loop has moved first on.
      lines.emplace_back([&buttonRow, first, count, withFilter](gx::Context& rc) {
        return buttonRow(first, size_t(count), withFilter, rc);
      });
      first += size_t(count);
    }
    if (!rows.filterBeside) {
      lines.emplace_back([&](gx::Context& rc) { return across.layout(rc, {gx::Flexed(1, filter)}); });
    }
    const spacer between{kToolbarRowGapDp};
    std::vector<gx::FlexChild> column;
    // lines must be complete before this loop, since adding to it later could move the functions
    // that the column's children refer to.
    for (const auto& line : lines) {
      if (!column.empty()) column.push_back(gx::Rigid(between));
      column.push_back(gx::Rigid(line));
    }
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, column);
  });
}

}  // namespace viewerapp
