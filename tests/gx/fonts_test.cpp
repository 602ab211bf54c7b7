#include "gx/fonts.h"
#include "gx/glyph_ranges.h"

#include <imgui.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <optional>
#include <string>

namespace gx {
namespace {

float widthOf(ImFont* font, const std::string& text) {
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.c_str()).x;
}

// A font of a window's atlas, built from the installed faces as the program builds its own.
class FontAtlasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(registry_.addSystemDefaults());
    cache_.preload({}, 16);
    ASSERT_TRUE(cache_.rebuild());
    font_ = cache_.get({}, 16).font;
    ASSERT_NE(font_, nullptr);
  }

  FaceRegistry registry_;
  ImFontAtlas atlas_;
  FontCache cache_{&atlas_, registry_};
  ImFont* font_ = nullptr;
};

// The replacement character an unreadable byte becomes, and a letter no face has, draw as a
// visible "?" of its width, never as nothing.
TEST_F(FontAtlasTest, TextNoFaceCanDrawShowsAsQuestionMarks) {
  const ImFontGlyph* question = font_->FindGlyphNoFallback('?');
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(question->Visible);
  struct Case {
    const char* what;
    ImWchar point;
    std::string utf8;
  };
  const Case cases[] = {{"replacement character", 0xFFFD, "\xEF\xBF\xBD"}, {"a Han letter", 0x4E2D, "\xE4\xB8\xAD"}};
  for (const Case& c : cases) {
    EXPECT_EQ(font_->FindGlyph(c.point), question) << c.what;
    EXPECT_EQ(widthOf(font_, "a" + c.utf8 + "b"), widthOf(font_, "a?b")) << c.what;
  }
  EXPECT_NE(font_->FindGlyphNoFallback(0x2715), nullptr);  // ✕ the highest glyph we draw is there
}

// Dear ImGui keeps two lookup entries per code point up to the highest one a font holds: the
// ranges end at U+2715, not at U+FFFD (384 KiB a font, a dozen fonts a window).
TEST_F(FontAtlasTest, LookupTablesEndAtTheHighestGlyphDrawn) {
  EXPECT_LE(font_->IndexLookup.Size, 0x2715 + 1);
  EXPECT_LE(font_->IndexAdvanceX.Size, 0x2715 + 1);
}

// What the ranges leave out is what the atlas draws as "?": the check tells text that would show
// a "?" from text that draws whole, and names the first code point at fault.
TEST_F(FontAtlasTest, FirstCodePointOutsideTheRangesIsOneTheAtlasLacks) {
  struct Case {
    const char* what;
    std::string utf8;
    std::optional<char32_t> want;
  };
  const Case cases[] = {
      {"plain text", "Connect", std::nullopt},
      {"the symbols we draw", "\u20AC \u2192 \u25CF \u2026 \u00B7", std::nullopt},
      {"a log line's two-way arrow", "viewer v3.0.35 \u2194 host v3.0.34", std::nullopt},
      {"the transfer pill's marks", "\u21C5  2 left \u2713 \u2715", std::nullopt},
      {"a ballot box after text", "off \u2610", 0x2610},
      {"a smiling face", "hi \u263A", 0x263A},
      {"a Han letter", "\u4E2D", 0x4E2D},
      {"an unreadable byte", "a\xFF" "b", 0xFFFD},
      {"a cut sequence", "a\xE2\x9C", 0xFFFD},
      {"a continuation byte alone", "\x9C", 0xFFFD},
  };
  for (const Case& c : cases) {
    const std::optional<char32_t> got = firstOutsideGlyphRanges(c.utf8);
    EXPECT_EQ(got, c.want) << c.what;
    if (got) {
      EXPECT_EQ(font_->FindGlyphNoFallback(ImWchar(*got)), nullptr) << c.what << ": the atlas has it after all";
    }
  }
  // What the ranges hold, the faces draw: the arrows and marks come from the fallback face.
  for (const ImWchar arrow : {0x2190, 0x2192, 0x2194, 0x21C5, 0x2713, 0x2715}) {
    EXPECT_NE(font_->FindGlyphNoFallback(arrow), nullptr) << std::hex << int(arrow);
  }
}

// A font's typeface names its faces without regard to ASCII case; an unknown or empty one means
// the default typeface (the first registered); then the nearest weight wins.
TEST(FaceChoice, TypefaceMatchesWithoutRegardToCaseThenTheNearestWeight) {
  auto bytes = readFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_TRUE(bytes) << "fonts-dejavu-core is installed (scripts/packages.txt)";
  FaceRegistry registry;
  ASSERT_TRUE(registry.add({.typeface = "Plain Sans", .weight = Weight::Normal, .ttf = *bytes}));
  ASSERT_TRUE(registry.add({.typeface = "Plain Sans", .weight = Weight::Bold, .ttf = *bytes}));
  ASSERT_TRUE(registry.add({.typeface = "Mono", .weight = Weight::Normal, .ttf = *bytes}));
  struct Case {
    std::string_view typeface;
    Weight weight;
    int face;
  };
  const Case cases[] = {
      {"Plain Sans", Weight::Normal, 0}, {"plain sans", Weight::Bold, 1},   {"PLAIN SANS", Weight::SemiBold, 1},
      {"mONO", Weight::Bold, 2},         {"Mono ", Weight::Bold, 1},        {"", Weight::Light, 0},
      {"Plain-Sans", Weight::Black, 1},  {"Plain Sanz", Weight::Normal, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(registry.choose({.typeface = c.typeface, .weight = c.weight}), c.face)
        << "\"" << c.typeface << "\" weight " << int(c.weight);
  }
}

}  // namespace
}  // namespace gx
