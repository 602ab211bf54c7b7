// One entry row of a file pane's list and the column titles above the rows. Both take their cell
// widths from the pane's fileLayout (files/pane_columns.h), so titles and cells line up; a data
// column of width 0 is hidden and what it would show moves into a second line under the name.
// Clicks are the pane's (file_pane.cpp): rows select and open, titles sort, the grips laid over
// the titles resize.
//
//   const fileLayout layout = layOutColumns(view.local->cols, availPx, ctx.metric);
//   zvnFileColumnsHeader(view, false, layout, ctx);
//   zvnFileRow(view, view.local->rows.use(i, ctx).click, rows[i], layout, selected, cut, ctx);
//
// Every text is looked up whole when drawn: a title with its arrow, the name title with the
// hidden sort column, the joined second line, a file name (drawn as text, never a format).
//
// Thread: the window task of the tab.
#pragma once

#include <string>

#include "gx/clickable.h"
#include "gx/context.h"
#include "viewerapp/files/pane_columns.h"
#include "viewerapp/window/ui_records.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "wire/msg.h"

namespace viewerapp {

struct ui;

inline constexpr float kFileRowMinHeightDp = 38;
inline constexpr int kFileRowRadiusDp = 8;
inline constexpr float kFileRowInsetDp = 8;  // the header's left inset is the same, so cells line up
inline constexpr uint8_t kRowSelectedHoveredAlpha = 46;
inline constexpr uint8_t kRowSelectedAlpha = 23;
inline constexpr uint8_t kRowHoveredAlpha = 22;
// The separator of the second line's parts: two blanks, a middle dot, two blanks.
inline constexpr std::string_view kSecondLineSeparator = "  ·  ";

// The row's fill: the accent at 46 selected and hovered, 23 selected; the text colour at 22
// hovered; transparent otherwise.
gx::Color fileRowFill(bool selected, bool hovered);

// What the hidden columns would show, in the order type, size, date, joined by
// kSecondLineSeparator; "" when every column is shown.
std::string fileRowSecondLine(const wire::DirEntry& entry, const fileLayout& layout);

// The title of column title `title` (0 name, 1 type, 2 date modified, 3 size) under `sort`:
// the sorted column's title gets " ▲" or " ▼"; the name title names a sort column that is
// hidden ("NAME · SIZE ▼").
std::string fileColumnTitle(int title, paneSort sort, const fileLayout& layout);

// One entry row, the whole row inside `row` (the pane's clickable for it).
gx::Dims zvnFileRow(ui& view, gx::Clickable& row, const wire::DirEntry& entry, const fileLayout& layout, bool selected,
                    bool cut, gx::Context& ctx);

// The column titles of the local or remote pane, with that pane's grips laid over them.
gx::Dims zvnFileColumnsHeader(ui& view, bool remote, const fileLayout& layout, gx::Context& ctx);

}  // namespace viewerapp
