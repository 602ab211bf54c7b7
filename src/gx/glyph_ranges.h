// Which text the window's fonts can draw: every font of an atlas holds only the glyphs of the
// ranges the fonts are built with (fonts.cpp); any other code point draws as the fallback "?".
//
// Thread: any; it reads constant data only.
#pragma once

#include <optional>
#include <string_view>

namespace gx {

// The first code point of the UTF-8 text that lies outside those ranges (a byte that starts no
// valid sequence counts as U+FFFD); none when the whole text draws.
std::optional<char32_t> firstOutsideGlyphRanges(std::string_view utf8);

}  // namespace gx
