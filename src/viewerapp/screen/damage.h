// Which parts of the framebuffer's picture changed: damageRegion, the rectangles of the back store
// that changed since the last hand-over (what the window copies and uploads next), and
// laggingCells, the cells of the back store that are older than the painted snapshot (after a
// hand-over that swapped the two). Plain values without a lock: the framebuffer keeps both under
// its own.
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
  bool intersects(const pictureRect& rect) const;

 private:
  void mergeAround(size_t index);

  pictureRect bounds_;
  std::vector<pictureRect> rects_;
  int64_t area_ = 0;  // the kept rectangles' areas added up: at least the changed area
  bool whole_ = false;
};

// The cells (kCell × kCell pixels; the last column and row end at the bounds) of a back store that
// are older than the snapshot's. After a hand-over that swapped the two every cell lags; a write
// of the receive task brings back the cells it covers and, before it, those it touches in part
// (their part outside the write must come from the snapshot); the next swap brings back the rest.
// At most 256 × 256 cells (one byte each) for a 16384 × 16384 picture.
class laggingCells {
 public:
  static constexpr int32_t kCell = 64;

  // New bounds, with no cell lagging.
  void reset(int32_t width, int32_t height);
  void markAll();
  void clear();
  bool empty() const { return count_ == 0; }

  // Before a write of `rect` (inside the bounds): the lagging cells it touches only in part, as
  // rectangles clipped to the bounds, for the caller to copy from the snapshot now. No cell the
  // write touches lags afterwards: the write (or the undoing of a failed one from the snapshot)
  // brings back the rest.
  std::vector<pictureRect> beforeWrite(const pictureRect& rect);
  // Every lagging cell, as rectangles of runs of cells along a row; none lags afterwards.
  std::vector<pictureRect> takeAll();

 private:
  pictureRect cell(int32_t column, int32_t row) const;

  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t columns_ = 0;
  int32_t rows_ = 0;
  std::vector<uint8_t> lagging_;  // one per cell, row by row
  size_t count_ = 0;
};

}  // namespace viewerapp
