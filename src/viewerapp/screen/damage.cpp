/*
 * Tracks changed areas in two ways. damageRegion keeps a short list of rectangles: add clips,
 * appends and merges, then gives up detail when the list grows too long or covers too much.
 * cellSet keeps one byte per grid cell plus a count of the cells that are set; the count lets
 * calls return early, so a change to a cell must adjust it too. Both need their bounds set before
 * use, since the default bounds are empty and swallow whatever is added.
 */
#include "viewerapp/screen/damage.h"

#include <algorithm>

namespace viewerapp {

bool pictureRect::contains(const pictureRect& other) const {
  return !other.empty() && other.x >= x && other.y >= y && other.right() <= right() && other.bottom() <= bottom();
}

bool pictureRect::intersects(const pictureRect& other) const { return !clippedTo(other).empty(); }

pictureRect pictureRect::clippedTo(const pictureRect& other) const {
  if (empty() || other.empty()) return {};
  // Edges are 64-bit because x + w may pass the int32_t range; the clipped result fits again.
  const int64_t left = std::max(x, other.x), top = std::max(y, other.y);
  const int64_t rightEdge = std::min(right(), other.right()), bottomEdge = std::min(bottom(), other.bottom());
  if (rightEdge <= left || bottomEdge <= top) return {};
  return {int32_t(left), int32_t(top), int32_t(rightEdge - left), int32_t(bottomEdge - top)};
}

pictureRect pictureRect::bounds(const pictureRect& other) const {
  // Empty acts as neutral, so a default rectangle can start a running union, as in add.
  if (empty()) return other;
  if (other.empty()) return *this;
  const int32_t left = std::min(x, other.x), top = std::min(y, other.y);
  const int64_t rightEdge = std::max(right(), other.right()), bottomEdge = std::max(bottom(), other.bottom());
  return {left, top, int32_t(rightEdge - left), int32_t(bottomEdge - top)};
}

// damageRegion

void damageRegion::reset(int32_t width, int32_t height) {
  bounds_ = {0, 0, std::max(width, 0), std::max(height, 0)};
  clear();
}

void damageRegion::clear() {
  rects_.clear();
  area_ = 0;
  whole_ = false;
}

void damageRegion::addWhole() {
  if (bounds_.empty()) return;
  rects_.assign(1, bounds_);
  area_ = bounds_.area();
  whole_ = true;
}

void damageRegion::add(const pictureRect& rect) {
  const pictureRect clipped = rect.clippedTo(bounds_);
  if (clipped.empty() || whole_) return;
  rects_.push_back(clipped);
  // Added in full first; mergeAround then takes off what merging saves.
  area_ += clipped.area();
  mergeAround(rects_.size() - 1);
  if (rects_.size() > kMaxRects) {
    pictureRect box;
    for (const pictureRect& kept : rects_) box = box.bounds(kept);
    rects_.assign(1, box);
    area_ = box.area();
  }
  // At 1920 × 1080 a single 960 × 1080 rectangle is exactly half and already makes the picture
  // whole. Overlaps count twice in area_, so this can trigger early but not late.
  if (area_ * 2 >= bounds_.area()) addWhole();
}

// Kept rectangles are already unmergeable with each other, so only pairs with the one at index
// need a look.
void damageRegion::mergeAround(size_t index) {
  // A merge makes a larger rectangle, which may now merge with (or hold) another: again until
  // nothing merges. Each round removes one rectangle, so this ends.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t other = 0; other < rects_.size(); ++other) {
      if (other == index) continue;
      const pictureRect box = rects_[index].bounds(rects_[other]);
      // Tiles {0, 0, 64, 64} and {64, 0, 64, 64}: box 8192, sum 8192, merged. Diagonal neighbours:
      // box 16384 against 8192, kept apart.
      if (box.area() > rects_[index].area() + rects_[other].area()) continue;
      // Uses both old areas, so it must precede the overwrite below.
      area_ += box.area() - rects_[index].area() - rects_[other].area();
      rects_[index] = box;
      rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(other));
      // Erasing an earlier entry moves the grown rectangle down one place.
      if (other < index) --index;
      merged = true;
      break;
    }
  }
}

// cellSet

void cellSet::reset(int32_t width, int32_t height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  columns_ = (width_ + kCell - 1) / kCell;
  // Rounds up: a height of 1080 gives 17 rows, the last 56 pixels high.
  rows_ = (height_ + kCell - 1) / kCell;
  cells_.assign(static_cast<size_t>(columns_) * static_cast<size_t>(rows_), 0);
  count_ = 0;
}

void cellSet::markAll() {
  std::fill(cells_.begin(), cells_.end(), uint8_t{1});
  count_ = cells_.size();
}

void cellSet::clear() {
  if (count_ == 0) return;
  std::fill(cells_.begin(), cells_.end(), uint8_t{0});
  count_ = 0;
}

bool cellSet::span(const pictureRect& rect, int32_t& firstColumn, int32_t& lastColumn, int32_t& firstRow,
                   int32_t& lastRow) const {
  const pictureRect inside = rect.clippedTo({0, 0, width_, height_});
  if (inside.empty()) return false;
  firstColumn = inside.x / kCell;
  // right() is one past the last pixel: a rectangle from 0 to 64 ends in column 0, not 1.
  lastColumn = int32_t((inside.right() - 1) / kCell);
  firstRow = inside.y / kCell;
  lastRow = int32_t((inside.bottom() - 1) / kCell);
  return true;
}

void cellSet::mark(const pictureRect& rect) {
  int32_t firstColumn = 0, lastColumn = 0, firstRow = 0, lastRow = 0;
  if (count_ == cells_.size() || !span(rect, firstColumn, lastColumn, firstRow, lastRow)) return;
  for (int32_t row = firstRow; row <= lastRow; ++row) {
    for (int32_t column = firstColumn; column <= lastColumn; ++column) {
      uint8_t& in = at(column, row);
      count_ += in == 0 ? 1 : 0;
      in = 1;
    }
  }
}

bool cellSet::anyIn(const pictureRect& rect) const {
  int32_t firstColumn = 0, lastColumn = 0, firstRow = 0, lastRow = 0;
  if (count_ == 0 || !span(rect, firstColumn, lastColumn, firstRow, lastRow)) return false;
  // Asked after span, so a rectangle outside the bounds still gets false from a full set.
  if (count_ == cells_.size()) return true;
  for (int32_t row = firstRow; row <= lastRow; ++row) {
    for (int32_t column = firstColumn; column <= lastColumn; ++column) {
      if (at(column, row) != 0) return true;
    }
  }
  return false;
}

pictureRect cellSet::cell(int32_t column, int32_t row) const {
  const int32_t x = column * kCell, y = row * kCell;
  return {x, y, std::min(kCell, width_ - x), std::min(kCell, height_ - y)};
}

std::vector<pictureRect> cellSet::beforeWrite(const pictureRect& rect) {
  std::vector<pictureRect> partly;
  int32_t firstColumn = 0, lastColumn = 0, firstRow = 0, lastRow = 0;
  if (count_ == 0 || !span(rect, firstColumn, lastColumn, firstRow, lastRow)) return partly;
  const pictureRect inside = rect.clippedTo({0, 0, width_, height_});
  for (int32_t row = firstRow; row <= lastRow; ++row) {
    for (int32_t column = firstColumn; column <= lastColumn; ++column) {
      uint8_t& in = at(column, row);
      if (in == 0) continue;
      in = 0;
      --count_;
      const pictureRect cellRect = cell(column, row);
      // If cells 0 and 1 of the first row are in the set, a write of {0, 0, 100, 64} removes both
      // but returns just cell 1, {64, 0, 64, 64}: the write covers cell 0 entirely.
      if (!inside.contains(cellRect)) partly.push_back(cellRect);
    }
  }
  return partly;
}

std::vector<pictureRect> cellSet::take(const pictureRect& rect) {
  std::vector<pictureRect> taken;
  int32_t firstColumn = 0, lastColumn = 0, firstRow = 0, lastRow = 0;
  if (count_ == 0 || !span(rect, firstColumn, lastColumn, firstRow, lastRow)) return taken;
  for (int32_t row = firstRow; row <= lastRow; ++row) {
    for (int32_t column = firstColumn; column <= lastColumn; ++column) {
      uint8_t& in = at(column, row);
      if (in == 0) continue;
      in = 0;
      --count_;
      // Unlike beforeWrite, cells that rect covers entirely are returned too.
      taken.push_back(cell(column, row));
    }
  }
  return taken;
}

std::vector<pictureRect> cellSet::takeAll() {
  std::vector<pictureRect> runs;
  if (count_ == 0) return runs;
  for (int32_t row = 0; row < rows_; ++row) {
    for (int32_t column = 0; column < columns_;) {
      if (at(column, row) == 0) {
        ++column;
        continue;
      }
      const int32_t first = column;
      while (column < columns_ && at(column, row) != 0) ++column;
      // column now stands one past the run. Cells 2, 3 and 5 of a row give x 128 with width 128,
      // then x 320 with width 64.
      const pictureRect start = cell(first, row), end = cell(column - 1, row);
      runs.push_back({start.x, start.y, int32_t(end.right() - start.x), start.h});
    }
  }
  clear();
  return runs;
}

}  // namespace viewerapp
