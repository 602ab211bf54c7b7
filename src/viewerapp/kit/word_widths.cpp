/*
 * Splits the text at blanks, measures each word alone without a width limit, and keeps the largest
 * width.
 */
#include "viewerapp/kit/word_widths.h"

#include <algorithm>

namespace viewerapp {

int widestWordPx(gx::Context& ctx, const gx::Label& style, std::string_view text) {
  gx::Context loose = ctx.withConstraints({{0, 0}, {gx::kInfinity, gx::kInfinity}});
  int widest = 0;
  for (size_t at = 0; at < text.size();) {
    // find's npos after the last blank becomes the text's end.
    const size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) widest = std::max(widest, gx::measureText(loose, style, text.substr(at, end - at)).w);
    at = end + 1;
  }
  return widest;
}

}  // namespace viewerapp
