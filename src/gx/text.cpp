#include "gx/text.h"

#include <imgui.h>

#include <cfloat>
#include <cstring>
#include <cmath>
#include <functional>

#include "gx/context.h"

namespace gx {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // …

size_t utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// Byte index of the start of the last UTF-8 character before `end`.
size_t previousChar(std::string_view text, size_t end) {
  size_t i = end;
  while (i > 0) {
    --i;
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return i;
  }
  return 0;
}

float widthOf(const ImFont* font, float size, const char* begin, const char* end) {
  if (begin == end) return 0;
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end).x;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The first piece of a line measured to tell whether it is wider than the room; each further
// piece is twice as long.
constexpr size_t kFirstProbeBytes = 64;

// Whether [begin, end) is wider than maxWidth, measuring only as much of it as it takes to tell:
// a longer piece is never narrower, so a piece already too wide settles it. A paragraph of
// megabytes is then not measured whole for every line it wraps into.
bool widerThan(const ImFont* font, float size, const char* begin, const char* end, float maxWidth) {
  for (size_t probe = kFirstProbeBytes;; probe *= 2) {
    const char* stop = end;
    if (size_t(end - begin) > probe) {
      stop = begin + probe;
      while (stop > begin && (static_cast<unsigned char>(*stop) & 0xC0) == 0x80) --stop;  // a whole character
    }
    if (widthOf(font, size, begin, stop) > maxWidth) return true;
    if (stop == end) return false;
  }
}

void wrapText(const ImFont* font, float size, int maxWidth, int maxLines, std::string_view text, TextLayout& out) {
  out.lines.clear();
  out.width = 0;
  out.lineHeight = size;
  out.ascent = font->Ascent * (size / font->FontSize);
  const char* base = text.data();
  const char* s = base;
  const char* end = base + text.size();
  const float scale = size / font->FontSize;
  const bool bounded = maxWidth < kInfinity;
  const char* lineEnd = nullptr;  // the end of the paragraph s is in: its '\n' or the text's end
  while (s < end || out.lines.empty()) {
    if (lineEnd == nullptr || lineEnd < s) {
      // Looked for once per paragraph, not once per line it wraps into.
      const void* newLine = s < end ? std::memchr(s, '\n', size_t(end - s)) : nullptr;
      lineEnd = newLine != nullptr ? static_cast<const char*>(newLine) : end;
    }
    const char* cut = lineEnd;
    if (bounded && s < lineEnd && widerThan(font, size, s, lineEnd, float(maxWidth))) {
      cut = font->CalcWordWrapPositionA(scale, s, lineEnd, float(maxWidth));
      if (cut <= s) cut = std::min(lineEnd, s + utf8Length(static_cast<unsigned char>(*s)));
    }
    const char* visibleEnd = cut;
    while (visibleEnd > s && isBlank(visibleEnd[-1])) --visibleEnd;
    float w = widthOf(font, size, s, visibleEnd);
    out.lines.push_back({uint32_t(s - base), uint32_t(visibleEnd - s), w, false});
    out.width = std::max(out.width, w);
    s = cut;
    if (s < end && *s == '\n') {
      ++s;
      if (s == end) break;  // a final new line adds no empty line
    } else {
      while (s < end && isBlank(*s)) ++s;
    }
    if (maxLines > 0 && int(out.lines.size()) >= maxLines && s < end) {
      // Text is left out: end the last line with an ellipsis that fits.
      TextLayout::Line& last = out.lines.back();
      float ellipsis = widthOf(font, size, kEllipsis.data(), kEllipsis.data() + kEllipsis.size());
      std::string_view lineText = text.substr(last.begin, last.size);
      size_t keep = lineText.size();
      while (keep > 0 && bounded && widthOf(font, size, lineText.data(), lineText.data() + keep) + ellipsis > float(maxWidth)) {
        keep = previousChar(lineText, keep);
      }
      last.size = uint32_t(keep);
      last.width = widthOf(font, size, lineText.data(), lineText.data() + keep) + ellipsis;
      last.ellipsis = true;
      out.width = 0;
      for (const auto& line : out.lines) out.width = std::max(out.width, line.width);
      break;
    }
  }
}

uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001B3ull + (h >> 29); }

}  // namespace

const TextLayout& TextCache::layout(const ImFont* font, float sizePx, int maxWidth, int maxLines, std::string_view text) {
  maxWidth = std::max(0, maxWidth);
  uint64_t key = std::hash<std::string_view>{}(text);
  key = mix(key, reinterpret_cast<uintptr_t>(font));
  uint32_t sizeBits = 0;
  static_assert(sizeof(float) == sizeof(uint32_t));
  std::memcpy(&sizeBits, &sizePx, sizeof sizeBits);
  key = mix(key, sizeBits);
  key = mix(key, uint64_t(uint32_t(maxWidth)) << 8 | uint32_t(maxLines & 0xFF));
  auto [it, inserted] = entries_.try_emplace(key);
  Entry& e = it->second;
  if (!inserted) {
    if (e.font == font && e.sizePx == sizePx && e.maxWidth == maxWidth && e.maxLines == maxLines && e.text == text) {
      e.frame = frame_;
      return e.layout;
    }
    // A hash collision: lay out without caching.
    ++wrapped_;
    wrapText(font, sizePx, maxWidth, maxLines, text, scratch_);
    return scratch_;
  }
  ++wrapped_;
  e.text.assign(text);
  e.font = font;
  e.sizePx = sizePx;
  e.maxWidth = maxWidth;
  e.maxLines = maxLines;
  e.frame = frame_;
  wrapText(font, sizePx, maxWidth, maxLines, text, e.layout);
  return e.layout;
}

void TextCache::endFrame() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (frame_ - it->second.frame >= 1) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  ++frame_;
}

Dims measureText(Context& ctx, const Label& style, std::string_view text) {
  FontRef f = ctx.font(style.font, ctx.metric.spf(style.sizeSp));
  if (!f) return {};
  const TextLayout& tl = ctx.textCache().layout(f.font, f.size, ctx.cs.max.x, style.maxLines, text);
  int lines = std::max<int>(1, int(tl.lines.size()));
  Point size{int(std::ceil(tl.width)), int(std::ceil(tl.lineHeight * float(lines)))};
  size = ctx.cs.constrain(size);
  return {size.x, size.y, size.y - int(std::lround(tl.ascent))};
}

Dims Label::layout(Context& ctx, std::string_view text) const { return layout(ctx, text, -kInfinity, kInfinity); }

Dims Label::layout(Context& ctx, std::string_view text, int top, int bottom) const {
  FontRef f = ctx.font(font, ctx.metric.spf(sizeSp));
  if (!f) return {};
  const TextLayout& tl = ctx.textCache().layout(f.font, f.size, ctx.cs.max.x, maxLines, text);
  int lines = std::max<int>(1, int(tl.lines.size()));
  Point size = ctx.cs.constrain({int(std::ceil(tl.width)), int(std::ceil(tl.lineHeight * float(lines)))});
  // Lines wholly above `top` or from `bottom` on are not drawn: the first drawn is the one that
  // reaches past `top`, and the lines are all of one height.
  size_t first = 0;
  if (top > 0 && tl.lineHeight > 0) first = std::min(tl.lines.size(), size_t(std::floor(float(top) / tl.lineHeight)));
  float y = tl.lineHeight * float(first);
  for (size_t i = first; i < tl.lines.size() && y < float(bottom); ++i, y += tl.lineHeight) {
    const TextLayout::Line& line = tl.lines[i];
    float x = 0;
    if (align == TextAlign::Middle) x = std::floor((float(size.x) - line.width) / 2);
    if (align == TextAlign::End) x = float(size.x) - line.width;
    std::string_view part = text.substr(line.begin, line.size);
    ctx.ops.drawText(f.font, f.size, {x, y}, color, part);
    if (line.ellipsis) {
      float partWidth = part.empty() ? 0 : f.font->CalcTextSizeA(f.size, FLT_MAX, 0, part.data(), part.data() + part.size()).x;
      ctx.ops.drawText(f.font, f.size, {x + partWidth, y}, color, kEllipsis);
    }
  }
  return {size.x, size.y, size.y - int(std::lround(tl.ascent))};
}

}  // namespace gx
