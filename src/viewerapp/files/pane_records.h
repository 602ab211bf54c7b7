// The records a file pane keeps between frames for its rows and columns: the sort, the sorted and
// visible row caches (pane_model.h fills them) and the resizable columns (pane_columns.h lays
// them out). The tab's view controller holds one set per pane.
//
// Thread: the window task of the tab; no lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "viewerapp/kit/input_tag.h"
#include "wire/msg.h"

namespace viewerapp {

// What a pane's rows are sorted by. The saved preferences keep a key as its number.
enum class sortKey : int { Name = 0, Size = 1, Modified = 2, Type = 3 };
inline constexpr int kSortKeyCount = 4;

// The key saved as `number`; the name order for a number no key has (a file edited by hand or
// written by a later version), as such a number always sorted.
constexpr sortKey sortKeyFromNumber(int number) {
  if (number < 0 || number >= kSortKeyCount) return sortKey::Name;
  return static_cast<sortKey>(number);
}

constexpr int sortKeyNumber(sortKey key) { return static_cast<int>(key); }

struct paneSort {
  sortKey key = sortKey::Name;
  bool asc = true;
  bool operator==(const paneSort&) const = default;
};

// A sort of a long listing on a task of its own (files/pane_model.cpp).
struct paneSortJob;

// The sorted copy of one pane's listing.
struct sortedCache {
  std::vector<wire::DirEntry> entries;
  int64_t ver = 0;
  paneSort sort;
  bool valid = false;
  std::shared_ptr<paneSortJob> job;  // a long listing's sort under way, or its result
};

// The visible rows of one pane and what they were made from.
struct visCache {
  const void* src = nullptr;  // the rows they were made from: the listing as it came, or sorted
  int64_t ver = 0;
  paneSort sort;
  bool hidden = false;
  std::string filter;
  int64_t srcLen = 0;
  std::vector<wire::DirEntry> out;
  bool made = false;
};

// A pane's resizable data columns: type, modified and size, in that order.
inline constexpr size_t kDataColumnCount = 3;
// The column titles: the name's, then one per data column.
inline constexpr size_t kColumnTitleCount = 1 + kDataColumnCount;

// The default widths in dp of a pane's resizable columns, in column order.
inline constexpr std::array<int, kDataColumnCount> kDefaultColumnWidthsDp{72, 124, 88};

// The resizable columns of one pane.
struct fileColumns {
  std::array<int, kDataColumnCount> W = kDefaultColumnWidthsDp;
  std::array<dragGesture, kDataColumnCount> grip{};
  int held = -1;  // the grip being dragged, -1 when none
  float startX = 0;
  int startW = 0;
  int avail = 0;  // row area width in px at the last layout; below 1 unknown
};

}  // namespace viewerapp
