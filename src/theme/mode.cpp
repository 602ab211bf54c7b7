/*
 * Translates modes to names and back through one table indexed by the mode's number. Lookups by
 * mode pass through normalized first, so a cast value such as 7 reads row 0 instead of running
 * past the end.
 */
#include "theme/mode.h"

#include <array>

namespace theme {
namespace {

struct Names {
  std::string_view title;
  std::string_view stored;
};

// Row order must match the values of Mode, because Parse casts the row index straight back to a
// Mode.
constexpr std::array<Names, 4> kNames = {{
    {"Nightshine", "nightshine"},
    {"Sunshine", "sunshine"},
    {"Sunrise", "sunrise"},
    {"Follow the system", "system"},
}};

}  // namespace

Mode normalized(Mode mode) {
  const int value = static_cast<int>(mode);
  return value >= 0 && value <= 3 ? mode : Mode::Nightshine;
}

std::optional<Mode> Parse(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i].stored == name) return static_cast<Mode>(i);
  }
  // Accepted but not produced: "dark" parses to Nightshine, which String then gives as
  // "nightshine".
  if (name == "dark" || name == "midnight") return Mode::Nightshine;
  if (name == "light") return Mode::Sunshine;
  return std::nullopt;
}

std::string_view Title(Mode mode) { return kNames[static_cast<size_t>(normalized(mode))].title; }

std::string_view String(Mode mode) { return kNames[static_cast<size_t>(normalized(mode))].stored; }

std::string Announcement(Mode mode) {
  if (normalized(mode) == Mode::System) return "Now following the system";
  return "Now serving " + std::string(Title(mode));
}

}  // namespace theme
