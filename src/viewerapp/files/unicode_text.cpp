// UTF-8 reading and the lookups of the generated tables (unicode_tables.cpp).
#include <algorithm>
#include <array>

#include "viewerapp/files/unicode_tables.h"

namespace viewerapp::unicode {
namespace {

constexpr std::array<char32_t, 128> asciiLower = [] {
  std::array<char32_t, 128> table{};
  for (char32_t c = 0; c < 128; ++c) table[c] = (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return table;
}();

char32_t mapThrough(std::span<const caseRange> ranges, char32_t c) {
  // The last range starting at or below c is the only one that can hold it.
  auto after = std::upper_bound(ranges.begin(), ranges.end(), c,
                                [](char32_t value, const caseRange& r) { return value < r.lo; });
  if (after == ranges.begin()) return c;
  const caseRange& r = *std::prev(after);
  if (c > r.hi || (c - r.lo) % r.stride != 0) return c;
  return static_cast<char32_t>(static_cast<int64_t>(c) + r.delta);
}

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

char32_t nextRune(std::string_view text, size_t& at) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) {
    ++at;
    return b0;
  }
  const size_t left = text.size() - at;
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  char32_t c = 0;
  size_t length = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF && left >= 2 && continuation(byte(1))) {
    c = (char32_t(b0 & 0x1F) << 6) | (byte(1) & 0x3F);
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF && left >= 3 && continuation(byte(1)) && continuation(byte(2))) {
    c = (char32_t(b0 & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    length = (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) ? 3 : 0;  // shortest form, no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4 && left >= 4 && continuation(byte(1)) && continuation(byte(2)) &&
             continuation(byte(3))) {
    c = (char32_t(b0 & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) | (char32_t(byte(2) & 0x3F) << 6) |
        (byte(3) & 0x3F);
    length = (c >= 0x10000 && c <= 0x10FFFF) ? 4 : 0;
  }
  if (length == 0) {
    ++at;
    return kInvalidByteBase + b0;
  }
  at += length;
  return c;
}

int digitValue(char32_t c) {
  if (c < 0x100) return (c >= '0' && c <= '9') ? int(c - '0') : -1;
  auto after = std::upper_bound(kDigitZeros.begin(), kDigitZeros.end(), c);
  if (after == kDigitZeros.begin()) return -1;
  const char32_t zero = *std::prev(after);
  return c - zero < 10 ? int(c - zero) : -1;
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

char32_t simpleLower(char32_t c) { return c < 128 ? asciiLower[c] : mapThrough(kLowerRanges, c); }

std::string lowerCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) appendRune(out, simpleLower(nextRune(text, at)));
  return out;
}

char32_t simpleUpper(char32_t c) {
  if (c < 128) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  return mapThrough(kUpperRanges, c);
}

// ASCII folds to its lower case (the Kelvin sign and the long s fold into it from above).
char32_t simpleFold(char32_t c) { return c < 128 ? asciiLower[c] : mapThrough(kFoldRanges, c); }

}  // namespace viewerapp::unicode
