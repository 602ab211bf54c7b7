// Labels: text laid out in one or more lines, measured with the window's fonts.
//
//   gx::Label title{.font = {.weight = gx::Weight::Bold}, .sizeSp = 15, .color = ink};
//   gx::Dims d = title.layout(ctx, "Session information");
//
// A label wraps at word boundaries to ctx.cs.max.x (a single word wider than that breaks inside
// the word), honours '\n', and with maxLines > 0 ends its last line with "…" when text was left
// out. Its width is that of its widest line (at least ctx.cs.min.x, then aligned); its baseline is
// that of its first line. Measuring and wrapping are cached per window for the texts drawn in the
// current and the previous frame, so a label laid out twice (measured, then drawn) costs once. A
// label in a list may draw only the lines the list shows (see Context::shownRows).
//
// Thread: the window's UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gx/fonts.h"
#include "gx/geom.h"

struct ImFont;

namespace gx {

class Context;

enum class TextAlign : uint8_t { Start, Middle, End };

struct Label {
  Font font{};
  float sizeSp = 14;
  Color color = kBlack;
  int maxLines = 0;  // 0: no limit
  TextAlign align = TextAlign::Start;

  Dims layout(Context& ctx, std::string_view text) const;
  // The same, drawing only the lines that reach into `top`..`bottom`, rows of the label's own area
  // counted from its top (what a list shows of it); the size is the whole text's all the same.
  Dims layout(Context& ctx, std::string_view text, int top, int bottom) const;
};

// The size a label of this text would take, without drawing it.
Dims measureText(Context& ctx, const Label& style, std::string_view text);

// The wrapped lines of one text, cached per window.
struct TextLayout {
  struct Line {
    uint32_t begin = 0, size = 0;  // bytes of the text
    float width = 0;
    bool ellipsis = false;         // "…" follows this line
  };
  std::vector<Line> lines;
  float width = 0;
  float lineHeight = 0;
  float ascent = 0;
};

class TextCache {
 public:
  // Lays out `text` in `font` drawn at `sizePx`, wrapped at `maxWidth` pixels.
  const TextLayout& layout(const ImFont* font, float sizePx, int maxWidth, int maxLines, std::string_view text);
  // Forgets texts not used in this frame or the previous one.
  void endFrame();
  // Forgets everything (the fonts were rebuilt).
  void clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }
  // How many texts were wrapped (not found here) since the window opened.
  uint64_t wrapped() const { return wrapped_; }

 private:
  struct Entry {
    std::string text{};
    const ImFont* font;
    float sizePx;
    int maxWidth, maxLines;
    uint64_t frame;
    TextLayout layout;
  };
  std::unordered_map<uint64_t, Entry> entries_;
  uint64_t frame_ = 0;
  uint64_t wrapped_ = 0;
  TextLayout scratch_;
};

}  // namespace gx
