// Which parts of the framebuffer's picture changed: damageRegion, the rectangles of the back store
// that changed since the last hand-over (what the window copies and uploads next), and cellSet,
// a set of 64 × 64 cells: those that changed since the last hand-over (so that a tile can tell
// it lands where nothing changed, however coarse the rectangles became), and those of the back
// store that are older than the painted snapshot (after a hand-over that swapped the two). Plain
// values without a lock: the framebuffer keeps them under its own.
//
//   damageRegion changed(1920, 1080);
//   changed.add({0, 0, 64, 64});      // one tile
//   changed.add({64, 0, 64, 64});     // its neighbour: one 128 × 64 rectangle now
//   changed.whole();                  // false: upload the rectangles; true: upload everything
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace viewerapp {

// A rectangle of the picture: its top-left pixel (x, y) and its size, w × h pixels.
struct pictureRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;

  bool empty() const { return w <= 0 || h <= 0; }
  int64_t area() const { return empty() ? 0 : int64_t{w} * h; }
  int64_t right() const { return int64_t{x} + w; }
  int64_t bottom() const { return int64_t{y} + h; }
  bool contains(const pictureRect& other) const;
  bool intersects(const pictureRect& other) const;
  // The part inside other (empty when they do not meet).
  pictureRect clippedTo(const pictureRect& other) const;
  // The smallest rectangle that holds both.
  pictureRect bounds(const pictureRect& other) const;
  bool operator==(const pictureRect&) const = default;
};

// The changed rectangles of a picture of fixed bounds. A rectangle is clipped to the bounds; one
// that a kept rectangle holds adds nothing, kept ones it holds go, and it merges with a kept one
// whose bounding box together is no larger than the two apart (tiles side by side along a whole
// edge become one strip, strips one block). Past kMaxRects the rectangles become their bounding
// box; once the kept rectangles add up to half the picture or more, the picture counts as changed
// whole (uploading it whole costs no more than its pieces).
class damageRegion {
 public:
  static constexpr size_t kMaxRects = 16;

  damageRegion() = default;
  damageRegion(int32_t width, int32_t height) { reset(width, height); }

  // New bounds, with nothing changed.
  void reset(int32_t width, int32_t height);
  void add(const pictureRect& rect);
  void addWhole();
  void clear();

  bool empty() const { return rects_.empty(); }
  bool whole() const { return whole_; }
  // The changed rectangles; the bounds alone when the picture changed whole.
  const std::vector<pictureRect>& rects() const { return rects_; }

 private:
  void mergeAround(size_t index);

  pictureRect bounds_;
  std::vector<pictureRect> rects_;
  int64_t area_ = 0;  // the kept rectangles' areas added up: at least the changed area
  bool whole_ = false;
};

// A set of cells (kCell × kCell pixels; the last column and row end at the bounds), at most
// 256 × 256 of them (one byte each) for a 16384 × 16384 picture. As changed cells: every write
// marks the cells it touches, a hand-over clears them. As lagging cells of a back store: after a
// hand-over that swapped it with the snapshot every cell lags; a write brings back the cells it
// covers and, before it, those it touches in part (their part outside the write must come from
// the snapshot); the next swap brings back the rest, and so does a hand-over that copies a
// rectangle over them (a merged rectangle holds pixels no write touched).
class cellSet {
 public:
  static constexpr int32_t kCell = 64;

  // New bounds, with no cell in the set.
  void reset(int32_t width, int32_t height);
  void markAll();
  // Every cell `rect` touches joins the set.
  void mark(const pictureRect& rect);
  void clear();
  bool empty() const { return count_ == 0; }
  // Whether a cell `rect` touches is in the set.
  bool anyIn(const pictureRect& rect) const;

  // Before a write of `rect` (inside the bounds), for lagging cells: those it touches only in
  // part, as rectangles clipped to the bounds, for the caller to copy from the snapshot now. No
  // cell the write touches stays in the set: the write (or the undoing of a failed one from the
  // snapshot) brings back the rest.
  std::vector<pictureRect> beforeWrite(const pictureRect& rect);
  // The cells in the set that `rect` touches, as rectangles clipped to the bounds; they leave it.
  std::vector<pictureRect> take(const pictureRect& rect);
  // Every cell in the set, as rectangles of runs of cells along a row; the set is empty after.
  std::vector<pictureRect> takeAll();

 private:
  pictureRect cell(int32_t column, int32_t row) const;
  // The columns and rows of the cells `rect` touches; false when it touches none.
  bool span(const pictureRect& rect, int32_t& firstColumn, int32_t& lastColumn, int32_t& firstRow,
            int32_t& lastRow) const;
  uint8_t& at(int32_t column, int32_t row) {
    return cells_[static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column)];
  }
  uint8_t at(int32_t column, int32_t row) const {
    return cells_[static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column)];
  }

  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t columns_ = 0;
  int32_t rows_ = 0;
  std::vector<uint8_t> cells_;  // one per cell, row by row: 1 in the set
  size_t count_ = 0;
};

}  // namespace viewerapp
