// Where the bulk bytes of a message lie in its text: the values of the "data" keys of the top-level
// object (a drive read's bytes, a write's, a clipboard image), which decodeMsg takes out before
// the JSON lexer runs and decodes from base64 straight into the record, instead of reading them
// a character at a time as a JSON string first. Internal to wire.
//
// The scan looks only at the structure (strings found with memchr, depth, top-level keys) and
// gives up (usable = false) on anything it does not read the way the lexer would: a top-level key
// with an escape in it, a document that is not an object, a string that does not end. A value
// with an escape in it is left to the lexer. No state; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wire::bulk {

// One "data" string value: the characters between its quotes, and which of the top-level keys
// that name "data" (in any letter case; 0 for the first) it belongs to.
struct Span {
  size_t ordinal = 0;
  size_t begin = 0;
  size_t end = 0;
};

struct Scan {
  bool usable = false;
  std::vector<Span> spans;
};

Scan findData(std::string_view text);

// The text with the characters of every span taken out (each value left as "").
std::string withoutSpans(std::string_view text, const std::vector<Span>& spans);

}  // namespace wire::bulk
