/*
 * Turns pointer actions into changes of a selection, anchor and sort that the caller owns and
 * passes by reference. The selection is kept by name and so survives reordering, while the anchor
 * is a row index that is checked against the current rows before a range is built from it. Indexes
 * outside the rows are turned away first, so the later lookups stay in bounds.
 */
#include "viewerapp/workspace/files/pane_selection.h"

#include <algorithm>

#include "gx/input.h"

namespace viewerapp {

namespace {

bool within(const std::vector<wire::DirEntry>& rows, int i) { return i >= 0 && size_t(i) < rows.size(); }

}  // namespace

rowClickEffect applyRowClick(std::set<std::string>& sel, int& anchor, const std::vector<wire::DirEntry>& rows, int i,
                             int count, uint8_t mods) {
  if (!within(rows, i)) return rowClickEffect::None;
  const wire::DirEntry& row = rows[size_t(i)];
  if (count >= 2) return row.IsDir ? rowClickEffect::EnterFolder : rowClickEffect::OpenEntry;
  // Shift is tested before Ctrl, so holding both selects a range. With anchor 5 and i 2, rows 2 to
  // 5 replace the selection, and the next Shift click again measures from row 5.
  if ((mods & gx::kModShift) != 0 && within(rows, anchor)) {
    sel.clear();
    for (int k = std::min(anchor, i); k <= std::max(anchor, i); ++k) sel.insert(rows[size_t(k)].Name);
    return rowClickEffect::None;
  }
  if ((mods & (gx::kModCtrl | gx::kModSuper)) != 0) {
    // A result of 0 from erase means the name was not selected, so it is added instead.
    if (!sel.erase(row.Name)) sel.insert(row.Name);
    anchor = i;
    return rowClickEffect::None;
  }
  sel = {row.Name};
  anchor = i;
  return rowClickEffect::None;
}

void applySecondaryPress(std::set<std::string>& sel, int& anchor, const std::vector<wire::DirEntry>& rows, int i) {
  if (!within(rows, i) || sel.contains(rows[size_t(i)].Name)) return;
  sel = {rows[size_t(i)].Name};
  anchor = i;
}

void applyTitleClick(paneSort& sort, int& anchor, int title) {
  if (title < 0 || static_cast<size_t>(title) >= kTitleSortKeys.size()) return;
  const sortKey key = kTitleSortKeys[static_cast<size_t>(title)];
  if (key == sort.key) {
    sort.asc = !sort.asc;
  } else {
    sort.key = key;
    sort.asc = key == sortKey::Name || key == sortKey::Type;  // size and date start largest and newest
  }
  // After sorting, the old index may point at a different row.
  anchor = -1;
}

int selectedVisibleCount(const std::vector<wire::DirEntry>& rows, const std::set<std::string>& sel) {
  return int(std::count_if(rows.begin(), rows.end(), [&](const wire::DirEntry& e) { return sel.contains(e.Name); }));
}

std::vector<std::string> draggedNames(const std::vector<wire::DirEntry>& rows, const std::set<std::string>& sel, int i) {
  if (!within(rows, i)) return {};
  if (!sel.contains(rows[size_t(i)].Name)) return {rows[size_t(i)].Name};
  std::vector<std::string> out;
  for (const auto& e : rows) {
    if (sel.contains(e.Name)) out.push_back(e.Name);
  }
  return out;
}

}  // namespace viewerapp
