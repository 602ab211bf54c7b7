// The width of a text's widest word, for labels that break only between words: a caller that
// finds a word wider than its room cuts the text to one line or steps its size down instead of
// letting the label break inside the word. Thread: the UI thread.
#pragma once

#include <string_view>

#include "gx/layout.h"
#include "gx/text.h"

namespace viewerapp {

// The widest run of `text` between blanks, drawn in `style`, in pixels (0 for no word).
int widestWordPx(gx::Context& ctx, const gx::Label& style, std::string_view text);

}  // namespace viewerapp
