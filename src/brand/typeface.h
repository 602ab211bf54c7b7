// The built-in typeface "ZVN Sans": three faces (Regular, Medium, Bold) built into the program,
// parsed once per process, and handed to text themes through the GUI layer's face registry.
// Glyphs the faces lack (the arrows and shapes) come from the system's fallback face.
//
//   gx::TextTheme th;
//   brand::ApplyTypography(th);    // th.typeface == "ZVN Sans"; the faces are registered once
//
// Thread: Collection is safe from any thread (run once); ApplyTypography runs on a UI thread.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gx/fonts.h"
#include "gx/theme.h"

namespace brand {

inline constexpr std::string_view kTypeface = "ZVN Sans";

// One font file of the collection and the weight it is labelled with.
struct FontSource {
  std::string_view name;
  std::span<const unsigned char> bytes;
  gx::Weight weight;
};

// The three built-in fonts in the order Regular, Medium, Bold.
std::vector<FontSource> builtinFonts();

// Parses each font (a TrueType font with the tables needed to draw it) and labels it "ZVN Sans"
// with its weight; the first font that does not parse gives "brand: <name>: <reason>".
base::Result<std::vector<gx::Face>> parseCollection(std::span<const FontSource> fonts);

// parseCollection, or the end of the program with "ZVN font invalid: " and the error on stderr
// (the fonts are part of the program: only a broken build gets there).
std::vector<gx::Face> collectionOrDie(std::span<const FontSource> fonts);

// The built-in collection: normal, medium, bold, all "ZVN Sans". Parsed on the first call.
const std::vector<gx::Face>& Collection();

// Sets the theme's typeface to "ZVN Sans" and makes sure the registry knows the collection (once)
// next to the system's fallback face.
void ApplyTypography(gx::TextTheme& theme, gx::FaceRegistry& registry = gx::FaceRegistry::global());

}  // namespace brand
