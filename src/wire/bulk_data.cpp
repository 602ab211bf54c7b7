#include "wire/bulk_data.h"

#include <cstring>

#include "base/text.h"

namespace wire::bulk {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && blank(text[at])) ++at;
  return at;
}

// The closing quote of the string whose opening quote is at `open`, or npos; `escaped` says
// whether a backslash came before it. memchr finds the quotes and backslashes, so a long value
// costs a pass at memory speed.
size_t stringEnd(std::string_view text, size_t open, bool& escaped) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* from = begin + open + 1;
  escaped = false;
  for (;;) {
    const auto* quote = static_cast<const char*>(std::memchr(from, '"', static_cast<size_t>(end - from)));
    if (quote == nullptr) return std::string_view::npos;
    if (!escaped && std::memchr(from, '\\', static_cast<size_t>(quote - from)) != nullptr) escaped = true;
    if (!escaped) return static_cast<size_t>(quote - begin);
    // With escapes about, a quote after an odd run of backslashes belongs to the text.
    size_t run = 0;
    for (const char* back = quote - 1; back >= begin + open + 1 && *back == '\\'; --back) ++run;
    if (run % 2 == 0) return static_cast<size_t>(quote - begin);
    from = quote + 1;
  }
}

}  // namespace

Scan findData(std::string_view text) {
  Scan scan;
  size_t at = skipBlanks(text, 0);
  if (at >= text.size() || text[at] != '{') return scan;
  size_t depth = 0;
  bool keyNext = false;  // at depth 1, a string now is a key
  size_t dataKeys = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    switch (c) {
      case '{':
        ++depth;
        keyNext = depth == 1;
        continue;
      case '[':
        ++depth;
        continue;
      case '}':
      case ']':
        if (depth == 0) return scan;
        if (--depth == 0) {
          scan.usable = true;  // the root object ended: what follows is the lexer's to refuse
          return scan;
        }
        continue;
      case ',':
        keyNext = depth == 1;
        continue;
      case '"':
        break;
      default:
        continue;
    }
    bool escaped = false;
    const size_t close = stringEnd(text, at, escaped);
    if (close == std::string_view::npos) return scan;
    if (!(depth == 1 && keyNext)) {
      at = close;
      continue;
    }
    keyNext = false;
    if (escaped) return scan;  // a key the lexer would unescape first
    const bool data = base::equalFoldAscii(text.substr(at + 1, close - at - 1), "data");
    at = close;
    if (!data) continue;
    const size_t ordinal = dataKeys++;
    const size_t colon = skipBlanks(text, close + 1);
    if (colon >= text.size() || text[colon] != ':') return scan;
    const size_t value = skipBlanks(text, colon + 1);
    if (value >= text.size() || text[value] != '"') continue;  // not a string: the lexer's to judge
    const size_t valueClose = stringEnd(text, value, escaped);
    if (valueClose == std::string_view::npos) return scan;
    if (!escaped) scan.spans.push_back(Span{ordinal, value + 1, valueClose});
    at = valueClose;
  }
  return scan;
}

std::string withoutSpans(std::string_view text, const std::vector<Span>& spans) {
  size_t taken = 0;
  for (const Span& span : spans) taken += span.end - span.begin;
  std::string out;
  out.reserve(text.size() - taken);
  size_t from = 0;
  for (const Span& span : spans) {
    out.append(text.substr(from, span.begin - from));
    from = span.end;
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace wire::bulk
