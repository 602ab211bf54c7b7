// The records a file pane keeps between frames for its rows and columns: the sort, the sorted and
// visible row caches (pane_model.h fills them) and the resizable columns (pane_columns.h lays
// them out). The tab's view controller holds one set per pane.
//
// Thread: the window task of the tab; no lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "viewerapp/kit/input_tag.h"
#include "wire/msg.h"

namespace viewerapp {

// Sort keys: 0 name, 1 size, 2 date, 3 type.
struct paneSort {
  int key = 0;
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

// The default widths in dp of a pane's three resizable columns, in column order.
inline constexpr std::array<int, 3> kDefaultColumnWidthsDp{72, 124, 88};

// The resizable columns of one pane.
struct fileColumns {
  std::array<int, 3> W = kDefaultColumnWidthsDp;
  std::array<dragGesture, 3> grip{};
  int held = -1;  // the grip being dragged, -1 when none
  float startX = 0;
  int startW = 0;
  int avail = 0;  // row area width in px at the last layout; below 1 unknown
};

}  // namespace viewerapp
