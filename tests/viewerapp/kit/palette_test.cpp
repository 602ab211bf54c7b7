/*
 * Pins the colours of the two viewer tables and checks how the installed palette follows the theme
 * mode, at start-up and while a widget is drawn in the chrome colours. The palette is a global
 * variable, so the fixture resets it and builds a private theme state over a temporary directory
 * before each fixture test. The material words are a separate value owned by the caller:
 * installing a palette does not reach them until applyMaterial is called. That is why the swap and
 * restore tests compare both the variable and the words.
 */
#include "viewerapp/kit/palette.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/files.h"
#include "support/temp_dir.h"
#include "theme/theme_state.h"

namespace {

using theme::Appearance;
using theme::Mode;
using viewerapp::Color;
using viewerapp::Palette;
using viewerapp::Role;

// Two digits for each channel give text such as "0b2238/ff", nine characters and a terminator,
// which fits the 16 bytes. Comparing text makes a failure show the colour, its alpha included.
std::string hexOf(const Color& c) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x%02x%02x/%02x", c.r, c.g, c.b, c.a);
  return text;
}

TEST(PaletteTablesTest, BothTablesHoldTheirEighteenColours) {
  const std::vector<std::string> dark = {"0b2238", "102d48", "244863", "e8e9ee", "9eb1c2", "183b57",
                                         "e8e9ee", "2a506d", "173955", "0f1015", "2a2c36", "1096d7",
                                         "0b6f9f", "22c55e", "f59e0b", "ef4444", "b45309", "b91c1c"};
  const std::vector<std::string> light = {"f4f7fa", "ffffff", "dde5ec", "102a43", "637385", "ffffff",
                                          "102a43", "b6c9db", "d9e5ec", "ffffff", "b6c9db", "1096d7",
                                          "0b6f9f", "1f9d4d", "c97f09", "d03939", "b45309", "b91c1c"};
  // The loop below indexes the expected list up to kPaletteSize, so a changed table size has to
  // stop the test here.
  ASSERT_EQ(dark.size(), viewerapp::kPaletteSize);
  for (size_t n = 0; n < viewerapp::kPaletteSize; ++n) {
    EXPECT_EQ(hexOf(viewerapp::kDarkPalette.colors[n]), dark[n] + "/ff") << "dark " << n;
    EXPECT_EQ(hexOf(viewerapp::kLightPalette.colors[n]), light[n] + "/ff") << "light " << n;
  }
  // Looking up by role ties the enumerators to their places in the table: Panel must find the
  // second dark entry and DeepError the last light one. The loop above, which goes by number,
  // would not notice two roles trading places.
  EXPECT_EQ(hexOf(viewerapp::kDarkPalette[Role::Panel]), "102d48/ff");
  EXPECT_EQ(hexOf(viewerapp::kLightPalette[Role::DeepError]), "b91c1c/ff");
  EXPECT_EQ(hexOf(viewerapp::kBrandYellow), "ffd300/ff");
  EXPECT_EQ(hexOf(viewerapp::kDarkGold), "9c6208/ff");
  EXPECT_EQ(hexOf(viewerapp::kBrandNavy), "0b2238/ff");
}

class PaletteTest : public ::testing::Test {
 protected:
  // The start-up test also calls this by hand for each of its cases, so it must be able to run
  // repeatedly: it replaces the theme state and clears the palette, and a table left from earlier
  // cannot satisfy a check.
  void SetUp() override {
    theme::ThemeOptions options;
    options.dataPath = [dir = temp_.path()](std::string_view name) { return dir + "/" + std::string(name); };
    options.probe = [this] { return system_.load(); };
    options.scheduler = &scheduler_;
    state_ = std::make_unique<theme::ThemeState>(std::move(options));
    viewerapp::palette = Palette{};
  }

  // The words a text theme has after applyMaterial over a table.
  static viewerapp::MaterialWords wordsOver(const Palette& table) {
    // The first three words come from the table, but the fourth is opaque white whichever table is
    // given.
    return {table[Role::Panel], table[Role::Text], table[Role::DeepAccent], viewerapp::kOpaqueWhite};
  }

  // Members are destroyed in reverse order, so the theme state goes first, while the scheduler,
  // the clock and the system value that it was given access to still exist. Keep it last.
  testsupport::TempDir temp_;
  base::ManualClock clock_;
  base::Scheduler scheduler_{clock_};
  std::atomic<Appearance> system_{Appearance::Dark};
  std::unique_ptr<theme::ThemeState> state_;
};

TEST_F(PaletteTest, SetViewerThemeInstallsTheSurfaceTableOfEachMode) {
  struct Case {
    Mode mode;
    Appearance system;
    const Palette* surface;
  };
  // The fixed modes are paired with the opposite system answer, for example Nightshine with a
  // light system, so a mode that wrongly followed the system would install the wrong table. Only
  // the System case takes its table from the answer.
  const std::vector<Case> cases = {
      {Mode::Nightshine, Appearance::Light, &viewerapp::kDarkPalette},
      {Mode::Sunshine, Appearance::Dark, &viewerapp::kLightPalette},
      {Mode::Sunrise, Appearance::Dark, &viewerapp::kLightPalette},
      {Mode::System, Appearance::Dark, &viewerapp::kDarkPalette},
  };
  for (const Case& c : cases) {
    system_ = c.system;
    viewerapp::setViewerTheme(c.mode, *state_);
    EXPECT_EQ(viewerapp::viewerMode, c.mode);
    EXPECT_TRUE(viewerapp::palette == *c.surface) << static_cast<int>(c.mode);
  }
}

TEST_F(PaletteTest, MaterialWordsComeFromThePaletteVariables) {
  viewerapp::applyPalette(viewerapp::kLightPalette);
  viewerapp::MaterialWords words{};
  viewerapp::applyMaterial(words);
  EXPECT_EQ(words, wordsOver(viewerapp::kLightPalette));
  EXPECT_EQ(hexOf(words.contrastForeground), "ffffff/ff");
}

TEST_F(PaletteTest, SunriseDrawsOneWidgetInTheDarkChromeAndPutsTheLightBack) {
  viewerapp::setViewerTheme(Mode::Sunrise, *state_);
  viewerapp::MaterialWords words{};
  viewerapp::applyMaterial(words);
  // A copy is needed because the swap below changes the words in place.
  const viewerapp::MaterialWords lightWords = words;

  Color background{}, text{};
  viewerapp::MaterialWords inside{};
  // The callback's result is passed through, shown by the 42. The colours are copied out inside
  // the callback because the light table is back by the time the call returns.
  const int dims = viewerapp::withChromePalette(
      words,
      [&] {
        background = viewerapp::palette[Role::WindowBackground];
        text = viewerapp::palette[Role::Text];
        inside = words;
        return 42;
      },
      *state_);
  EXPECT_EQ(dims, 42);
  EXPECT_EQ(hexOf(background), "0b2238/ff");
  EXPECT_EQ(hexOf(text), "e8e9ee/ff");
  EXPECT_EQ(inside, wordsOver(viewerapp::kDarkPalette));
  EXPECT_TRUE(viewerapp::palette == viewerapp::kLightPalette);
  EXPECT_EQ(words, lightWords);
}

TEST_F(PaletteTest, ALightSystemNeedsNoSwap) {
  system_ = Appearance::Light;
  viewerapp::setViewerTheme(Mode::System, *state_);
  ASSERT_TRUE(viewerapp::palette == viewerapp::kLightPalette);
  // Words that differ from the palette show whether the swap touched them.
  viewerapp::MaterialWords words{Color::hex(0x010203), Color::hex(0x040506), Color::hex(0x070809),
                                 Color::hex(0x0a0b0c)};
  const viewerapp::MaterialWords before = words;
  // The checks inside the callback would pass unnoticed if it were never called, so the flag
  // proves that it ran even when no swap is needed.
  bool ran = false;
  viewerapp::withChromePalette(
      words,
      [&] {
        ran = true;
        EXPECT_TRUE(viewerapp::palette == viewerapp::kLightPalette);
        EXPECT_EQ(words, before);
      },
      *state_);
  EXPECT_TRUE(ran);
  EXPECT_EQ(words, before);
}

TEST_F(PaletteTest, AWidgetThatThrowsLeavesTheSurfaceAsItWas) {
  viewerapp::setViewerTheme(Mode::Sunrise, *state_);
  viewerapp::MaterialWords words{};
  viewerapp::applyMaterial(words);
  const viewerapp::MaterialWords lightWords = words;
  EXPECT_THROW(viewerapp::withChromePalette(
                   words,
                   [&]() -> int {
                     // This shows that the dark table was really installed when the exception left
                     // the widget. The light table found afterwards is thus the work of the
                     // restore during unwinding, not of a swap that never happened.
                     EXPECT_TRUE(viewerapp::palette == viewerapp::kDarkPalette);
                     throw std::runtime_error("widget failed");
                   },
                   *state_),
               std::runtime_error);
  EXPECT_TRUE(viewerapp::palette == viewerapp::kLightPalette);
  EXPECT_EQ(words, lightWords);
}

TEST_F(PaletteTest, StartUpLoadsTheModeAndInstallsItsSurface) {
  struct Case {
    std::optional<std::string> file;
    std::optional<int> legacy;
    Mode want;
    const Palette* surface;
  };
  // With neither a file nor a legacy value the mode is Nightshine. A legacy 1 gives Sunshine and 0
  // gives Nightshine, and the last case shows that a stored theme wins over a legacy value.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, Mode::Nightshine, &viewerapp::kDarkPalette},
      {std::nullopt, 1, Mode::Sunshine, &viewerapp::kLightPalette},
      {std::nullopt, 0, Mode::Nightshine, &viewerapp::kDarkPalette},
      {R"({"theme":"sunrise"})", 0, Mode::Sunrise, &viewerapp::kLightPalette},
  };
  for (const Case& c : cases) {
    // The directory is shared by all cases, so a file left by an earlier one has to go before a
    // case that relies on the legacy value.
    std::filesystem::remove(temp_.file("theme.json"));
    if (c.file) {
      ASSERT_TRUE(base::writeFile(temp_.file("theme.json"), *c.file));
    }
    SetUp();  // a fresh theme state, as in a new process
    const Mode mode = viewerapp::loadViewerTheme([&] { return c.legacy; }, *state_);
    EXPECT_EQ(mode, c.want);
    EXPECT_EQ(viewerapp::viewerMode, c.want);
    EXPECT_TRUE(viewerapp::palette == *c.surface) << static_cast<int>(c.want);
  }
}

TEST_F(PaletteTest, CaptureAndRestoreRoundTrip) {
  viewerapp::applyPalette(viewerapp::kDarkPalette);
  viewerapp::MaterialWords words = wordsOver(viewerapp::kDarkPalette);
  // Both the palette and the words are overwritten after this point, so the restore can succeed
  // only if the snapshot holds values of its own.
  const viewerapp::PaletteSnapshot snapshot = viewerapp::capture(words);
  viewerapp::applyPalette(viewerapp::kLightPalette);
  viewerapp::applyMaterial(words);
  viewerapp::restore(snapshot, words);
  EXPECT_TRUE(viewerapp::palette == viewerapp::kDarkPalette);
  EXPECT_EQ(words, wordsOver(viewerapp::kDarkPalette));
}

}  // namespace
