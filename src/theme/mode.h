// The four colour modes and their names. Pure functions; nothing here reads the system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace theme {

enum class Mode : int {
  Nightshine = 0,  // dark surfaces, dark chrome
  Sunshine = 1,    // light surfaces, light chrome
  Sunrise = 2,     // light surfaces, dark chrome
  System = 3,      // dark or light from the system appearance
};

// "nightshine", "sunshine", "sunrise", "system", and the older "dark", "midnight" (both 0) and
// "light" (1). Exact and case-sensitive; anything else is nullopt.
std::optional<Mode> Parse(std::string_view name);

// Shown: "Nightshine", "Sunshine", "Sunrise", "Follow the system".
std::string_view Title(Mode mode);
// Stored in "theme.json": "nightshine", "sunshine", "sunrise", "system".
std::string_view String(Mode mode);
// The note shown after the user picks a mode: "Now following the system" for mode 3,
// otherwise "Now serving " and the Title.
std::string Announcement(Mode mode);

// A value outside 0..3 (from a cast) becomes Nightshine.
Mode normalized(Mode mode);

}  // namespace theme
