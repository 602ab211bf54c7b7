// wingeom::Geometry: the remembered size, outer frame and mode of one named window, and the
// text of "windows.json" that holds them.
//
// W and H are the content size in dp (the windowed size, also while the window is maximised or
// in full screen); X, Y, PW and PH the outer frame in global screen points. The file is a JSON
// object from window name to record: names sorted, fields in the order w, h, x, y, pw, ph, mode,
// zero fields and an empty mode left out, two spaces of indent, no newline at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "wingeom/rect.h"

namespace wingeom {

// Window modes as the file names them.
inline constexpr std::string_view kModeWindowed = "windowed";
inline constexpr std::string_view kModeMaximized = "maximized";
inline constexpr std::string_view kModeFullscreen = "fullscreen";

// Sizes a record must have to be used (dp, both bounds included).
inline constexpr int64_t kMinWidthDp = 320, kMaxWidthDp = 12000;
inline constexpr int64_t kMinHeightDp = 240, kMaxHeightDp = 8000;

struct Geometry {
  int64_t W = 0;
  int64_t H = 0;
  int64_t X = 0;
  int64_t Y = 0;
  int64_t PW = 0;
  int64_t PH = 0;
  std::string Mode{};

  // The size lies within kMin..kMax on both axes.
  bool Valid() const;
  // The outer frame was recorded (PW and PH above 0).
  bool Placed() const;
  // The rectangle from (X, Y) to (X + PW, Y + PH).
  Rect Frame() const;

  bool operator==(const Geometry&) const = default;
};

using Records = std::map<std::string, Geometry, std::less<>>;

// A larger file is not a geometry file of ours: it counts as unreadable.
inline constexpr size_t kMaxFileBytes = 4 << 20;

// The file's text for these records.
std::string encodeRecords(const Records& records);

// The records of a file's text. Text that is not a JSON object (null, an array, garbage) gives
// no records; a member of the wrong type leaves its field at 0 (or the mode empty), and a
// record that is not an object at all is a zero record.
Records decodeRecords(std::string_view text);

// Whether a file's text is ours to replace without losing anything: empty, JSON null, or a JSON
// object (whose records decodeRecords reads).
bool recordsDecode(std::string_view text);

}  // namespace wingeom
