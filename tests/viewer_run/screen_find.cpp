/*
 * Locates controls on a screenshot by comparing its pixels with a wanted colour. Every search
 * rests on near: findButton and fieldsLeftOf pass a small slack for flat fills, while findInk and
 * inkLines pass the wide kInkSlack for antialiased text. Results are in the shot's own pixels, and
 * a search that matches nothing gives nullopt or an empty list. No state is kept between calls, so
 * a caller can poll with fresh shots.
 */
#include "tests/viewer_run/screen_find.h"

#include <algorithm>
#include <cstdlib>

namespace viewerrun {

namespace {
// Small antialiased text reaches its own colour only in the middle of its strokes; its edges lie
// between that and the background.
constexpr int kInkSlack = 80;
}  // namespace

// Alpha is not compared. With slack 3, a wanted channel of 100 accepts 97 to 103.
bool near(const uint8_t* got, viewerapp::Color want, int slack) {
  return std::abs(int(got[0]) - int(want.r)) <= slack && std::abs(int(got[1]) - int(want.g)) <= slack &&
         std::abs(int(got[2]) - int(want.b)) <= slack;
}

std::string rgb(const uint8_t* p) { return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]); }

// Gathers consecutive rows that hold a long run into a block, keeps the tallest block, then
// regrows its height down one column.
std::optional<Box> findButton(const Shot& shot, viewerapp::Color fill, int fromY) {
  std::optional<Box> best;
  std::optional<Box> current;
  for (int y = std::max(0, fromY); y < shot.height; ++y) {
    int runStart = -1, left = shot.width, right = -1;
    // Goes one step past the last column, where `in` is false, so a run touching the right edge is
    // closed too.
    for (int x = 0; x <= shot.width; ++x) {
      const bool in = x < shot.width && near(shot.at(x, y), fill, 3);
      if (in && runStart < 0) runStart = x;
      if (!in && runStart >= 0) {
        // A run over columns 10 to 33 ends at x = 34 and counts with exactly 24 pixels.
        if (x - runStart >= kButtonRun) {
          left = std::min(left, runStart);
          right = std::max(right, x - 1);
        }
        runStart = -1;
      }
    }
    if (right >= 0) {
      if (!current) current = Box{left, y, right - left + 1, 0};
      current->x = std::min(current->x, left);
      current->width = std::max(current->x + current->width, right + 1) - current->x;
      current->height = y - current->y + 1;
    } else if (current) {
      // A strict comparison: of two blocks equally tall, the upper one stays.
      if (!best || current->height > best->height) best = current;
      current.reset();
    }
  }
  // A block reaching the last row has no row after it to close it, so it is compared here.
  if (current && (!best || current->height > best->height)) best = current;
  if (!best) return best;
  // The rows through the label break the long runs; the button's left padding has none, so its
  // full height is read down a column there.
  const int column = best->x + 3;
  // For a button on rows 50 to 87 whose label breaks rows 62 to 75, the block kept is 50 to 61;
  // the column then carries bottom to 87, giving height 38.
  int top = best->y, bottom = best->y + best->height - 1;
  while (top > std::max(0, fromY) && near(shot.at(column, top - 1), fill, 3)) --top;
  while (bottom + 1 < shot.height && near(shot.at(column, bottom + 1), fill, 3)) ++bottom;
  best->y = top;
  best->height = bottom - top + 1;
  return best;
}

std::optional<Box> findInk(const Shot& shot, viewerapp::Color ink, const Box& within) {
  // Starts inverted, so the first match sets all four edges and right stays -1 when nothing
  // matches.
  int left = shot.width, top = shot.height, right = -1, bottom = -1;
  const int endX = std::min(shot.width, within.x + within.width), endY = std::min(shot.height, within.y + within.height);
  for (int y = std::max(0, within.y); y < endY; ++y) {
    for (int x = std::max(0, within.x); x < endX; ++x) {
      if (!near(shot.at(x, y), ink, kInkSlack)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  return Box{left, top, right - left + 1, bottom - top + 1};
}

std::vector<std::pair<int, int>> inkLines(const Shot& shot, viewerapp::Color ink, const Box& within, int gap) {
  std::vector<std::pair<int, int>> lines;
  const int endX = std::min(shot.width, within.x + within.width), endY = std::min(shot.height, within.y + within.height);
  // Starts as if a full gap came before, so the first inked row opens a line.
  int blank = gap;
  for (int y = std::max(0, within.y); y < endY; ++y) {
    bool inked = false;
    for (int x = std::max(0, within.x); x < endX && !inked; ++x) inked = near(shot.at(x, y), ink, kInkSlack);
    if (!inked) {
      ++blank;
      continue;
    }
    // With gap 4 and ink on rows 10 to 12, ink on row 16 follows 3 blank rows and extends the
    // line; on row 17 it opens a new one.
    if (blank >= gap || lines.empty()) lines.push_back({y, y});
    lines.back().second = y;
    blank = 0;
  }
  return lines;
}

namespace {

// Inside a field, text and icons interrupt its fill for less than this; between two fields the
// card shows for longer.
constexpr int kFieldGap = 12;
// Measured between a field's outer edges, interruptions included.
constexpr int kMinField = 60;

}  // namespace

std::vector<std::pair<int, int>> fieldsLeftOf(const Shot& shot, int x, int y, viewerapp::Color fill) {
  std::vector<std::pair<int, int>> fields;
  int right = -1, left = -1, gap = 0;
  // The extra step at -1 closes a field that reaches the left edge of the shot.
  for (int at = x - 1; at >= -1; --at) {
    const bool in = at >= 0 && near(shot.at(at, y), fill, 2);
    if (in) {
      if (right < 0) right = at;
      left = at;
      gap = 0;
    } else if (right >= 0 && (++gap >= kFieldGap || at < 0)) {
      // left is the last column that matched, so the gap is not counted. Fill on 161 to 199 and on
      // 100 to 150, with a 10-pixel icon between, gives one field {100, 199}.
      if (right - left + 1 >= kMinField) fields.emplace_back(left, right);
      right = left = -1;
      gap = 0;
    }
  }
  return fields;
}

Shot topRows(const Shot& shot, int rows) {
  Shot out;
  out.width = shot.width;
  out.height = std::min(rows, shot.height);
  // Rows lie top to bottom at 4 bytes a pixel, so the top rows are a prefix of the buffer.
  out.rgba.assign(shot.rgba.begin(), shot.rgba.begin() + ptrdiff_t(size_t(out.width) * size_t(out.height) * 4));
  return out;
}

}  // namespace viewerrun
