// Small text helpers with exact, documented behaviour (ASCII case rules, Unicode white space).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base {

// Trims Unicode white space (ASCII blanks, U+0085, U+00A0 and the U+2000 block spaces) at both ends.
std::string_view trimSpace(std::string_view text);
std::string toLowerAscii(std::string_view text);
bool equalFoldAscii(std::string_view a, std::string_view b);
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
bool contains(std::string_view text, std::string_view part);
// Splits at runs of white space; no empty fields.
std::vector<std::string_view> fields(std::string_view text);
std::vector<std::string> split(std::string_view text, std::string_view separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);
// Parses a whole text as a decimal integer (an optional sign, digits only).
std::optional<long long> parseInt(std::string_view text);
std::optional<double> parseDouble(std::string_view text);
// The byte length of the longest prefix of at most maxBytes that ends on a UTF-8 boundary.
size_t utf8Floor(std::string_view text, size_t maxBytes);
// Whether the text is UTF-8 throughout (no overlong forms, surrogates or points past U+10FFFF).
bool validUtf8(std::string_view text);
// Text from another machine made fit to show: each tab, line break or other white-space control
// becomes one blank (with LineBreaks::Keep a line feed stays and a carriage return goes); every
// other control character (C0, DEL, C1) and every bidirectional embedding, override, isolate or
// mark is dropped, so nothing can move the cursor, colour a terminal or reorder what a person
// reads; bytes that are not UTF-8 become U+FFFD. Printable text comes back unchanged.
enum class LineBreaks { Blank, Keep };
std::string printableText(std::string_view text, LineBreaks lineBreaks = LineBreaks::Blank);
// Text from another machine made fit to show in a place of its size: printableText, at most
// maxBytes (at least 3) long, cut on a character boundary with "…" in place of what was cut.
std::string shownText(std::string_view text, size_t maxBytes);
// The same for a text whose end matters most (a path, whose last names are shown): the end is
// kept, and "…" stands in place of what was cut at its start.
std::string shownTextEnd(std::string_view text, size_t maxBytes);

std::string hexEncode(std::string_view bytes);
std::optional<std::string> hexDecode(std::string_view hex);
std::string base64Encode(std::string_view bytes);
// Standard base64 with padding; nullopt when the text is not that.
std::optional<std::string> base64Decode(std::string_view text);
// The same, with an error that names the first byte that cannot be decoded
// ("base64: illegal data at input byte 5").
Result<std::string> base64DecodeChecked(std::string_view text);

}  // namespace base
