/*
 * Searches, splits, trims, parses, encodes and cleans byte strings, treating them as UTF-8 where
 * characters matter. The white-space functions rest on spaceAt, which looks at raw bytes, while
 * validation, cleaning and name checks step through the text with decodeAt, whose length 0 marks a
 * malformed byte. Shortening for display cuts the input on a character boundary, cleans it with
 * printableText, then cuts again because cleaning can lengthen it. Nothing is kept between calls.
 * trimSpace and fields return views into the caller's text, which must outlive them.
 */
#include "base/text.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "base/base64.h"
#include "base/format.h"
#include "base/text_controls.h"
#include "base/utf8.h"

namespace base {
namespace {

// Length of the Unicode white-space character at text[i], or 0.
size_t spaceAt(std::string_view text, size_t i) {
  // The caller guarantees i < text.size(); only the later bytes of a longer sequence are checked
  // for here.
  const auto c = static_cast<unsigned char>(text[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // A match needs a lead byte, so a lone continuation byte such as 0x85 gives 0, and a scan that
  // moves byte by byte finds no white space in the middle of another character.
  if (c == 0xC2 && i + 1 < text.size()) {
    const auto d = static_cast<unsigned char>(text[i + 1]);
    if (d == 0x85 || d == 0xA0) return 2;
  }
  if (c == 0xE1 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x9A &&
      static_cast<unsigned char>(text[i + 2]) == 0x80)
    return 3;  // U+1680
  if (c == 0xE2 && i + 2 < text.size()) {
    const auto d = static_cast<unsigned char>(text[i + 1]);
    const auto e = static_cast<unsigned char>(text[i + 2]);
    // U+2000..200A, 2028, 2029, 202F: a third byte below 0x80 is no continuation byte (ASCII follows).
    if (d == 0x80 && ((e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF)) return 3;
    if (d == 0x81 && e == 0x9F) return 3;                                           // U+205F
  }
  if (c == 0xE3 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
      static_cast<unsigned char>(text[i + 2]) == 0x80)
    return 3;  // U+3000
  return 0;
}

// Length of a white-space character that ends at text[end - 1], or 0.
size_t spaceBefore(std::string_view text, size_t end) {
  for (size_t length = 1; length <= 3 && length <= end; ++length) {
    // The length must match exactly: for "a b" with end 3, length 2 lands on the blank, but
    // spaceAt gives 1 there, so the b is not trimmed along with it.
    if (spaceAt(text, end - length) == length) return length;
  }
  return 0;
}

// The code point of the well-formed UTF-8 sequence at text[i] and its length; length 0 when the
// bytes there are not one (a stray continuation, a truncated or overlong form, a surrogate).
struct Decoded {
  char32_t point = 0;
  // Callers test this and not the point: a NUL character decodes to point 0 with length 1.
  size_t length = 0;
};

Decoded decodeAt(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t point = 0;
  // The smallest point that needs this many bytes. A lower result is an overlong form: E0 80 80
  // gives 0, where three bytes start at 0x800.
  char32_t least = 0;
  // 0xC0 and 0xC1 could start only overlong forms, and leads above 0xF4 only points past U+10FFFF,
  // so they end in the failure branch together with stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, point = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, point = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, point = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  if (i + length > text.size()) return {};
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return {};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    point = point << 6 | (next & 0x3F);
  }
  // The lead ranges alone let some bad values through: F4 90 80 80 gives 0x110000, and ED A0 80
  // gives the surrogate 0xD800.
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {};
  return {point, length};
}

// printableText drops these and holdsControl reports them; both ask here, so they agree on the
// set.
bool isBidiControl(char32_t point) {
  return point == 0x061C || point == 0x200E || point == 0x200F || (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069);
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t n = spaceAt(text, begin);
    if (n == 0) break;
    begin += n;
  }
  size_t end = text.size();
  // Stopping at begin keeps the two scans from crossing. A text of white space only has begin at
  // its end already and gives an empty view.
  while (end > begin) {
    const size_t n = spaceBefore(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts keep bytes above 0x7F from reaching std::tolower as negative values, which it does
    // not accept.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// substr shortens the count at the text's end, so a text shorter than the prefix compares unequal
// without a size check.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view text, std::string_view suffix) {
  // The size test comes first because the unsigned subtraction would wrap for a suffix longer than
  // the text.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t n = spaceAt(text, i);
    if (n > 0) {
      i += n;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && spaceAt(text, i) == 0) ++i;
    out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  // An empty separator would be found at start each time without moving it on, and the loop below
  // would never end.
  if (separator.empty()) {
    out.emplace_back(text);
    return out;
  }
  // Empty pieces are kept: "a,,b" split at "," gives "a", "" and "b", and an empty text gives one
  // empty piece.
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    out.append(to);
    // The search goes on behind the match in the source, so inserted text is not searched again:
    // "aaa" with "aa" replaced by "b" gives "ba".
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::optional<long long> parseInt(std::string_view text) {
  // std::from_chars accepts a minus sign but no plus, so the plus is taken off first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: ec reports missing digits or a value outside long long, while end
  // catches leftovers, as in "12x", where parsing stops at the x.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Unlike in parseInt, a leading plus is refused here. The decimal point does not depend on the
// locale.
std::optional<double> parseDouble(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

size_t utf8Floor(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  // text[cut] is the first byte left out; while it is a continuation byte, the cut lies inside a
  // character. "é" (C3 A9) with maxBytes 1 goes back to 0.
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

bool validUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    if (d.length == 0) return false;
    i += d.length;
  }
  return true;
}

std::string printableText(std::string_view text, LineBreaks lineBreaks) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    if (d.length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for one byte that is not UTF-8
      // Moving on by a single byte lets decoding pick up at the next valid lead. Each such byte
      // grows to three in the output.
      ++i;
      continue;
    }
    const char32_t c = d.point;
    // Must come before the blank rule below, which would turn the line feed into a blank. CR LF
    // becomes one line feed.
    if (lineBreaks == LineBreaks::Keep && (c == '\n' || c == '\r')) {
      if (c == '\n') out += '\n';
    } else if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85) {
      out += ' ';
    } else if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F) && !isBidiControl(c)) {
      out.append(text.substr(i, d.length));
    }
    i += d.length;
  }
  return out;
}

bool holdsControl(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    if (d.length == 0) {
      ++i;
      continue;
    }
    const char32_t c = d.point;
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || isBidiControl(c)) return true;
    i += d.length;
  }
  return false;
}

// U+2028 and U+2029 are not in this set, so unfitName tests for them itself.
bool isInvisible(char32_t c) {
  // Unicode's Default_Ignorable_Code_Point, whole.
  return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) || (c >= 0x17B4 && c <= 0x17B5) ||
         (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
         (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
         (c >= 0xE0000 && c <= 0xE0FFF);
}

bool unfitName(std::string_view name) {
  if (holdsControl(name)) return true;
  bool onlyInvisible = true;
  for (size_t i = 0; i < name.size();) {
    const Decoded d = decodeAt(name, i);
    if (d.length == 0) {
      // printableText shows a malformed byte as U+FFFD, so a name with one is not invisible.
      onlyInvisible = false;
      ++i;
      continue;
    }
    if (d.point == 0x2028 || d.point == 0x2029) return true;
    onlyInvisible = onlyInvisible && isInvisible(d.point);
    i += d.length;
  }
  // onlyInvisible starts out true, so the empty name needs its own test.
  return !name.empty() && onlyInvisible;
}

std::string shownText(std::string_view text, size_t maxBytes) {
  constexpr std::string_view kEllipsis = "…";
  // Only what can be shown is looked at: a text of megabytes costs no more than a short one.
  std::string out = printableText(text.substr(0, utf8Floor(text, maxBytes)));
  // Both sizes count: the input may have been cut, and the cleaned text may have outgrown the
  // limit through U+FFFD.
  if (text.size() <= maxBytes && out.size() <= maxBytes) return out;
  // Leaves room for the three bytes of the ellipsis: "abcdefgh" with maxBytes 6 keeps "abc" and
  // ends up 6 bytes long.
  out.resize(utf8Floor(out, maxBytes > kEllipsis.size() ? maxBytes - kEllipsis.size() : 0));
  return out.append(kEllipsis);
}

std::string shownTextEnd(std::string_view text, size_t maxBytes) {
  constexpr std::string_view kEllipsis = "…";
  auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  // Only what can be shown is looked at, from a character's start.
  size_t from = text.size() > maxBytes ? text.size() - maxBytes : 0;
  while (from > 0 && from < text.size() && continuation(text[from])) ++from;
  std::string out = printableText(text.substr(from));
  if (from == 0 && out.size() <= maxBytes) return out;
  const size_t room = maxBytes > kEllipsis.size() ? maxBytes - kEllipsis.size() : 0;
  // This cut moves forward to a character's start as well, so the result may be a little shorter
  // than allowed. "abcdefgh" with maxBytes 6 becomes "cdefgh" and then "…fgh".
  size_t start = out.size() > room ? out.size() - room : 0;
  while (start < out.size() && continuation(out[start])) ++start;
  return std::string(kEllipsis).append(out, start, std::string::npos);
}

std::string hexEncode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // unsigned char keeps the index from going negative for bytes above 0x7F.
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::optional<std::string> hexDecode(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = nibble(hex[i]);
    const int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Both digits are known to be 0 to 15 here: "3f" gives 3 << 4 | 15 = 0x3F.
    out += static_cast<char>(high << 4 | low);
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  std::string out;
  base64EncodeAppend(out, bytes);
  return out;
}

Result<std::string> base64DecodeChecked(std::string_view text) {
  std::string out;
  ZVN_TRY_VOID(base64DecodeTo(text, out));
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  auto decoded = base64DecodeChecked(text);
  if (!decoded) return std::nullopt;
  // Moved, since decoded is not used again; a caller who needs the reason for a failure calls
  // base64DecodeChecked.
  return std::move(*decoded);
}

void appendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Reverses decodeAt: 0x20AC splits into 0x2, 0x02 and 0x2C, which gives E2 82 AC.
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace base
