// UTF-8 reading and the character properties, from ICU, with an ASCII fast path.
#include "viewerapp/files/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>

namespace viewerapp::unicode {
namespace {

constexpr std::array<char32_t, 128> asciiLower = [] {
  std::array<char32_t, 128> table{};
  for (char32_t c = 0; c < 128; ++c) table[c] = (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return table;
}();

bool isCodePoint(char32_t c) { return c < kInvalidByteBase; }

}  // namespace

char32_t nextRune(std::string_view text, size_t& at) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) {
    ++at;
    return b0;
  }
  // ICU reads shortest-form UTF-8 without surrogates; on a bad sequence it skips the whole
  // broken part, where each of its bytes must read as a value of its own here.
  size_t next = at;
  UChar32 c = 0;
  U8_NEXT(text.data(), next, text.size(), c);
  if (c < 0) {
    ++at;
    return kInvalidByteBase + b0;
  }
  at = next;
  return static_cast<char32_t>(c);
}

int digitValue(char32_t c) {
  if (c < 0x100) return (c >= '0' && c <= '9') ? int(c - '0') : -1;
  if (!isCodePoint(c)) return -1;
  return u_charDigitValue(static_cast<UChar32>(c));
}

void appendRune(std::string& out, char32_t c) {
  if (c >= kInvalidByteBase) {
    out.push_back(static_cast<char>(c - kInvalidByteBase));
  } else if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

char32_t simpleLower(char32_t c) {
  if (c < 128) return asciiLower[c];
  return isCodePoint(c) ? static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))) : c;
}

std::string lowerCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) appendRune(out, simpleLower(nextRune(text, at)));
  return out;
}

char32_t simpleUpper(char32_t c) {
  if (c < 128) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  return isCodePoint(c) ? static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))) : c;
}

// ASCII folds to its lower case (the Kelvin sign and the long s fold into it from above).
char32_t simpleFold(char32_t c) {
  if (c < 128) return asciiLower[c];
  return isCodePoint(c) ? static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)) : c;
}

}  // namespace viewerapp::unicode
