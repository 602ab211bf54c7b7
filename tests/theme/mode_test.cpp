/*
 * Checks the theme library's plain conversions with tables of cases: mode names read and written,
 * and the answer of a color-scheme command turned into an Appearance. The command's answer is
 * tested twice, first from hand-built ProbeRun values and then by running real shell commands
 * under a time limit. The cases share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "theme/appearance.h"
#include "theme/mode.h"

namespace {

using theme::Appearance;
using theme::Mode;

// Matching is exact: a capital letter, a space at either end, the displayed title or a number all
// give nullopt. The names "dark", "midnight" and "light" still read as modes, though String does
// not write them.
TEST(ModeTest, ParseAcceptsTheStoredAndOlderNamesExactly) {
  const std::vector<std::pair<std::string, std::optional<Mode>>> cases = {
      {"nightshine", Mode::Nightshine}, {"sunshine", Mode::Sunshine}, {"sunrise", Mode::Sunrise},
      {"system", Mode::System},         {"dark", Mode::Nightshine},   {"midnight", Mode::Nightshine},
      {"light", Mode::Sunshine},        {"Sunrise", std::nullopt},    {"DARK", std::nullopt},
      {"", std::nullopt},               {" system", std::nullopt},    {"sunshine ", std::nullopt},
      {"Follow the system", std::nullopt}, {"3", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(theme::Parse(name), want) << '"' << name << '"';
}

TEST(ModeTest, NamesAndAnnouncements) {
  struct Case {
    Mode mode;
    std::string title, stored, announcement;
  };
  const std::vector<Case> cases = {
      {Mode::Nightshine, "Nightshine", "nightshine", "Now serving Nightshine"},
      {Mode::Sunshine, "Sunshine", "sunshine", "Now serving Sunshine"},
      {Mode::Sunrise, "Sunrise", "sunrise", "Now serving Sunrise"},
      {Mode::System, "Follow the system", "system", "Now following the system"},
      // A value from a bad cast reads as Nightshine rather than indexing out of the table.
      {static_cast<Mode>(9), "Nightshine", "nightshine", "Now serving Nightshine"},
      {static_cast<Mode>(-1), "Nightshine", "nightshine", "Now serving Nightshine"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(theme::Title(c.mode), c.title);
    EXPECT_EQ(theme::String(c.mode), c.stored);
    EXPECT_EQ(theme::Announcement(c.mode), c.announcement);
    // Only 0 to 3 are real modes. The value 9 is stored as "nightshine", which reads back as
    // Nightshine and not as 9, so the round trip is checked for real modes alone.
    if (static_cast<int>(c.mode) >= 0 && static_cast<int>(c.mode) <= 3) {
      EXPECT_EQ(theme::Parse(c.stored), c.mode) << "stored names read back";
    }
  }
}

TEST(AppearanceTest, ColorSchemeAnswers) {
  struct Case {
    theme::ProbeRun run;
    Appearance want;
  };
  // The text alone does not decide: 'prefer-dark' gives Dark in the first row, but NoAnswer in the
  // row whose second flag is set and whose exit code is -1.
  const std::vector<Case> cases = {
      {{true, false, 0, "'prefer-dark'\n"}, Appearance::Dark},
      {{true, false, 0, "'default'\n"}, Appearance::Light},
      {{true, false, 0, "'prefer-light'\n"}, Appearance::Light},
      {{true, false, 0, "  prefer-dark  "}, Appearance::Dark},
      {{true, false, 0, "GLib-GIO-Message: Using the 'memory' GSettings backend.\n'prefer-dark'\n\n"}, Appearance::Dark},
      {{true, false, 0, "'high-contrast'\n"}, Appearance::NoAnswer},
      {{true, false, 0, ""}, Appearance::NoAnswer},
      {{true, false, 1, "No such key “color-scheme”\n"}, Appearance::NoAnswer},
      {{true, true, -1, "'prefer-dark'"}, Appearance::NoAnswer},
      {{false, false, -1, ""}, Appearance::NoAnswer},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(theme::appearanceFromColorScheme(c.run), c.want) << '"' << c.run.output << '"';
  }
}

TEST(AppearanceTest, TheProbeRunsACommandAndKillsItAtTheTimeLimit) {
  using namespace std::chrono_literals;
  struct Case {
    std::vector<std::string> argv;
    Appearance want;
  };
  // In the last row exec turns the shell itself into the sleep, so killing the started process
  // ends it and leaves no child holding the output open.
  const std::vector<Case> cases = {
      {{"/bin/sh", "-c", "echo \"'prefer-dark'\""}, Appearance::Dark},
      {{"/bin/sh", "-c", "echo note >&2; echo \"'default'\""}, Appearance::Light},
      {{"/bin/sh", "-c", "echo \"'prefer-dark'\"; exit 1"}, Appearance::NoAnswer},
      {{"/nonexistent/zvn-no-such-tool"}, Appearance::NoAnswer},
      {{"/bin/sh", "-c", "echo \"'prefer-dark'\"; exec sleep 30"}, Appearance::NoAnswer},
  };
  for (const Case& c : cases) {
    // The sleep lasts 30 s and the limit is 300 ms; a bound of 20 s tolerates a busy machine yet
    // fails if the sleep is waited for.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(theme::probeColorScheme(c.argv, 300ms), c.want) << c.argv.back();
    // The slow one is stopped at its limit, not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << c.argv.back();
  }
}

}  // namespace
