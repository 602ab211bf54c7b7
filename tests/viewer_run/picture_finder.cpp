/*
 * Locates a known picture in a screenshot and checks its pixels there. findPicture marks each
 * screen pixel near one of the picture's colours, sums the marks by column, and then by row inside
 * the chosen columns only, so like-coloured pixels beside the picture don't sway its height. The
 * resulting Box feeds probe, which maps picture points to the screen, and pictureX and pictureY,
 * which map screen points back to fractions.
 */
#include "tests/viewer_run/picture_finder.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include "base/format.h"

namespace viewerrun {
namespace {

constexpr int kBlock = 16;
// A screen pixel counts as the picture's when every channel is this close to one of its colours.
constexpr int kColourSlack = 3;
// The widest seam of blended pixels between two blocks of a scaled picture.
constexpr int kSeam = 2;

uint32_t packed(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]); }

// The picture's distinct colours, alpha left out. holds scans them all for a pixel that matches
// none, so the cost of a search grows with the number of colours.
class ColourSet {
 public:
  explicit ColourSet(const openh264::RgbaImage& picture) {
    std::set<uint32_t> seen;
    for (int32_t y = 0; y < picture.height(); ++y) {
      for (int32_t x = 0; x < picture.width(); ++x) seen.insert(packed(picture.row(y) + size_t(x) * 4));
    }
    colours_.assign(seen.begin(), seen.end());
  }
  bool holds(const uint8_t* p) const {
    return std::any_of(colours_.begin(), colours_.end(), [p](uint32_t c) {
      return std::abs(int(p[0]) - int(c >> 16 & 0xff)) <= kColourSlack &&
             std::abs(int(p[1]) - int(c >> 8 & 0xff)) <= kColourSlack &&
             std::abs(int(p[2]) - int(c & 0xff)) <= kColourSlack;
    });
  }

 private:
  std::vector<uint32_t> colours_;
};

// The longest run of indices whose count reaches `atLeast`, bridging gaps of up to kSeam
// indices (the blended seams a scaled picture has between its blocks), then trimmed to indices
// that reach it themselves: {first, length}.
std::pair<int, int> longestRun(const std::vector<int>& counts, int atLeast) {
  const int n = int(counts.size());
  const auto reaches = [&](int i) { return i >= 0 && i < n && counts[size_t(i)] >= atLeast; };
  // Either side lends kSeam indices, so a gap of four still closes: with 2 and 7 reaching, 3 and 4
  // lean on 2, 5 and 6 on 7.
  const auto nearReaches = [&](int i) {
    for (int d = -kSeam; d <= kSeam; ++d) {
      if (reaches(i + d)) return true;
    }
    return false;
  };
  std::pair<int, int> best{0, 0};
  int start = -1;
  // Runs one step past the end, where `in` is false, so a run touching the last index is closed
  // too.
  for (int i = 0; i <= n; ++i) {
    const bool in = i < n && nearReaches(i);
    if (in && start < 0) start = i;
    if (!in && start >= 0) {
      int first = start, last = i - 1;
      while (first <= last && !reaches(first)) ++first;
      while (last >= first && !reaches(last)) --last;
      // Strictly longer, so the first of equal runs wins.
      if (last - first + 1 > best.second) best = {first, last - first + 1};
      start = -1;
    }
  }
  return best;
}

}  // namespace

std::string Box::text() const { return base::format("%dx%d at (%d, %d)", width, height, x, y); }

std::optional<Box> findPicture(const Shot& shot, const openh264::RgbaImage& picture) {
  if (shot.empty() || picture.empty()) return std::nullopt;
  const ColourSet colours(picture);
  std::vector<uint8_t> mine(size_t(shot.width) * size_t(shot.height));
  std::vector<int> perColumn(size_t(shot.width), 0);
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const bool in = colours.holds(shot.at(x, y));
      mine[size_t(y) * size_t(shot.width) + size_t(x)] = in;
      perColumn[size_t(x)] += in;
    }
  }
  const int tallest = *std::max_element(perColumn.begin(), perColumn.end());
  if (tallest < kBlock) return std::nullopt;
  // Half the fullest column is enough, which tolerates a partly covered picture and drops columns
  // with only stray matches.
  const auto [x0, columns] = longestRun(perColumn, tallest / 2);
  std::vector<int> perRow(size_t(shot.height), 0);
  for (int y = 0; y < shot.height; ++y) {
    for (int x = x0; x < x0 + columns; ++x) perRow[size_t(y)] += mine[size_t(y) * size_t(shot.width) + size_t(x)];
  }
  const auto [y0, rows] = longestRun(perRow, columns / 2);
  if (columns < kBlock || rows < kBlock) return std::nullopt;
  return Box{x0, y0, columns, rows};
}

// `step` must be at least 1, since it advances both loops. Partial blocks at the right and bottom
// edges are not probed.
ProbeResult probe(const Shot& shot, const Box& box, const openh264::RgbaImage& picture, int step, int tolerance) {
  ProbeResult result;
  const double sx = double(box.width) / picture.width(), sy = double(box.height) / picture.height();
  for (int by = 0; by < picture.height() / kBlock; by += step) {
    for (int bx = 0; bx < picture.width() / kBlock; bx += step) {
      const int px = bx * kBlock + kBlock / 2, py = by * kBlock + kBlock / 2;
      // Scales the pixel's middle, hence the 0.5: a 160-wide picture in an 80-wide box at x = 100
      // puts px 24 at 100 + int(12.25) = 112.
      const int wx = box.x + int((px + 0.5) * sx), wy = box.y + int((py + 0.5) * sy);
      // Centres off the screen are not counted, so if all are, probed stays 0 and ok() is false.
      if (wx < 0 || wy < 0 || wx >= shot.width || wy >= shot.height) continue;
      const uint8_t* want = picture.row(py) + size_t(px) * 4;
      const uint8_t* got = shot.at(wx, wy);
      ++result.probed;
      bool close = true;
      for (int ch = 0; ch < 3; ++ch) close = close && std::abs(int(got[ch]) - int(want[ch])) <= tolerance;
      if (close) {
        ++result.matched;
      } else if (result.firstMiss.empty()) {
        result.firstMiss = base::format("block (%d, %d) at (%d, %d): %d,%d,%d for %d,%d,%d", bx, by, wx, wy, got[0],
                                        got[1], got[2], want[0], want[1], want[2]);
      }
    }
  }
  return result;
}

// Not clamped: points outside the box give values below 0 or from 1 up. The box's width must not
// be 0.
double pictureX(const Box& box, int screenX) { return double(screenX - box.x) / box.width; }
double pictureY(const Box& box, int screenY) { return double(screenY - box.y) / box.height; }

}  // namespace viewerrun
