// The few Unicode facts the file panes order, filter and label names by: which characters are
// decimal digits (and their values), the simple lower- and upper-case mappings and the simple
// case folding, one code point to one code point. They come from ICU's character properties,
// which follow the system's Unicode version. Names from the host are bytes: `nextRune` reads
// them as UTF-8 and gives every byte that is not part of a valid sequence a value of its own
// above the Unicode range, so two different names never read the same.
// Pure functions; any thread.
//
//   size_t at = 0;
//   while (at < name.size()) appendRune(out, simpleUpper(nextRune(name, at)));
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace viewerapp::unicode {

// Above every code point: a byte that is not valid UTF-8 reads as kInvalidByteBase + the byte.
inline constexpr char32_t kInvalidByteBase = 0x110000;

// The character at text[at] (shortest-form UTF-8, no surrogates) and where the next begins.
// `at` must be below text.size().
char32_t nextRune(std::string_view text, size_t& at);
// Appends the UTF-8 of `c`; a value read from an invalid byte appends that byte again.
void appendRune(std::string& out, char32_t c);

// The value 0..9 of a decimal digit (general category Nd), -1 for anything else. Below U+0100
// only "0" to "9" count.
int digitValue(char32_t c);

// Values read from invalid bytes map to themselves.
char32_t simpleLower(char32_t c);
char32_t simpleUpper(char32_t c);
// The text with each character replaced by its simple lower case (invalid bytes kept).
std::string lowerCase(std::string_view text);
// Simple case folding by the default (not Turkic) rules.
char32_t simpleFold(char32_t c);

}  // namespace viewerapp::unicode
