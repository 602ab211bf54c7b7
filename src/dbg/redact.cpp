/*
 * Hides paths, file names and network addresses by testing one word at a time and rebuilding the
 * text only if a word was replaced. Redact and maskAddresses each give replaceWords their own
 * test, and the small predicates judge a word by its form alone, looking nothing up. redactForTee
 * chains the steps for copied log lines, and their order matters.
 */
#include "dbg/redact.h"

#include <vector>

#include "base/format.h"
#include "base/text.h"

namespace dbg {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Applies replace() to every word; the text stays byte-identical unless some word was replaced.
template <class Replace>
std::string replaceWords(std::string_view text, Replace replace) {
  const std::vector<std::string_view> words = base::fields(text);
  std::string out;
  bool replaced = false;
  for (size_t i = 0; i < words.size(); ++i) {
    std::optional<std::string> replacement = replace(words[i]);
    if (replacement && !replaced) {
      // First replacement: the words before it go in unchanged.
      replaced = true;
      out.reserve(text.size());
      for (size_t j = 0; j < i; ++j) {
        out.append(words[j]);
        out += ' ';
      }
    }
    if (!replaced) continue;
    if (replacement) out += *replacement;
    else out.append(words[i]);
    if (i + 1 < words.size()) out += ' ';
  }
  if (!replaced) return std::string(text);
  return out;
}

// Takes characters of `set` off the end of word; returns the cut position.
size_t trailingCut(std::string_view word, std::string_view set) {
  // Returns 0 when the whole word consists of such characters, which leaves callers an empty name.
  size_t end = word.size();
  while (end > 0 && set.find(word[end - 1]) != std::string_view::npos) --end;
  return end;
}

// 1 to 5 decimal digits.
bool isPort(std::string_view text) {
  // Checks the form only: "99999" passes, although it is above the highest port number.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (!isDigit(c)) return false;
  return true;
}

// Four dot-separated fields of 1 to 3 decimal digits (no range check).
bool isDottedQuad(std::string_view host) {
  int fieldCount = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = host.find('.', start);
    const std::string_view field = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // The empty field rejects doubled, leading and trailing dots, such as "1.2.3." whose last
    // field has no digits.
    if (field.empty() || field.size() > 3) return false;
    for (char c : field)
      if (!isDigit(c)) return false;
    ++fieldCount;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return fieldCount == 4;
}

// ASCII letters, digits, "-" and ".", with at least one letter and at least one ".".
bool isDottedName(std::string_view host) {
  bool letter = false;
  bool dot = false;
  for (char c : host) {
    if (isLetter(c)) letter = true;
    else if (c == '.') dot = true;
    else if (!isDigit(c) && c != '-') return false;
  }
  return letter && dot;
}

// Accepts one end of a connection: a bracketed IPv6 address with or without a port, "localhost", a
// dotted quad, or a dotted name with a port. IPv6 without brackets is not recognised: "::1" splits
// into host ":" and port "1", and that host fits no form.
bool isSingleAddress(std::string_view part) {
  if (part.empty()) return false;
  if (part.front() == '[') {
    const size_t close = part.find(']');
    // A closing bracket at position 1 means "[]", which holds no address.
    if (close == std::string_view::npos || close < 2) return false;
    for (char c : part.substr(1, close - 1))
      if (!isHexDigit(c) && c != ':' && c != '.') return false;
    const std::string_view rest = part.substr(close + 1);
    return rest.empty() || (rest.front() == ':' && isPort(rest.substr(1)));
  }
  std::string_view host = part;
  bool hasPort = false;
  if (const size_t colon = part.rfind(':'); colon != std::string_view::npos) {
    if (!isPort(part.substr(colon + 1))) return false;
    host = part.substr(0, colon);
    hasPort = true;
  }
  // A dotted name without a port is refused because ordinary words and file names look the same.
  return host == "localhost" || isDottedQuad(host) || (hasPort && isDottedName(host));
}

}  // namespace

std::optional<std::string> fileNameReplacement(std::string_view word) {
  const size_t cut = trailingCut(word, ".,;:!?)]}\"'");
  const std::string_view name = word.substr(0, cut);
  const std::string_view suffix = word.substr(cut);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  const std::string_view extension = name.substr(dot + 1);
  if (extension.size() < 2 || extension.size() > 8) return std::nullopt;
  bool letter = false;
  for (char c : extension) {
    if (isLetter(c)) letter = true;
    else if (!isDigit(c)) return std::nullopt;
  }
  if (!letter) return std::nullopt;
  std::string out = "<file>.";
  out += extension;
  out += suffix;
  return out;
}

std::string Redact(std::string_view text) {
  if (text.find_first_of("/\\.") == std::string_view::npos) return std::string(text);
  return replaceWords(text, [](std::string_view word) -> std::optional<std::string> {
    // Tested first, so a path ending in a file name is hidden whole, its extension and punctuation
    // included.
    if (word.find_first_of("/\\") != std::string_view::npos) return std::string("<path>");
    return fileNameReplacement(word);
  });
}

bool isAddressToken(std::string_view word) {
  // Unlike the file name set, this one leaves out "]", which "[::1]" needs to be recognised.
  const std::string_view rest = word.substr(0, trailingCut(word, ".,;:!?)\"'"));
  if (rest.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t arrow = rest.find("->", start);
    const std::string_view part = rest.substr(start, arrow == std::string_view::npos ? std::string_view::npos : arrow - start);
    if (!isSingleAddress(part)) return false;
    if (arrow == std::string_view::npos) return true;
    start = arrow + 2;
  }
}

std::string maskAddresses(std::string_view text) {
  if (text.find_first_of(".:") == std::string_view::npos) return std::string(text);
  return replaceWords(text, [](std::string_view word) -> std::optional<std::string> {
    if (isAddressToken(word)) return std::string("<addr>");
    return std::nullopt;
  });
}

// Compares the shape position by position without checking ranges, so month 99 would pass. A line
// that is just the stamp gives an empty view.
std::string_view trimLogStamp(std::string_view line) {
  constexpr size_t kStampBytes = 20;  // "2006/01/02 15:04:05 "
  if (line.size() < kStampBytes) return line;
  for (size_t i = 0; i < kStampBytes; ++i) {
    const char c = line[i];
    bool good;
    switch (i) {
      case 4:
      case 7: good = c == '/'; break;
      case 13:
      case 16: good = c == ':'; break;
      case 10:
      case 19: good = c == ' '; break;
      default: good = isDigit(c);
    }
    if (!good) return line;
  }
  return line.substr(kStampBytes);
}

std::string cutLongLine(std::string_view text) {
  if (text.size() <= kTeeLineLimit) return std::string(text);
  // text[cut] is the first byte dropped; while it continues a character, the cut moves back. With
  // 1200 bytes and a two-byte character at 999 and 1000, the cut becomes 999 and the note says
  // 201. The note comes on top of the limit.
  size_t cut = kTeeLineLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string out(text.substr(0, cut));
  out += base::format(" …(%d more bytes dropped)", text.size() - cut);
  return out;
}

// Cutting comes last because an address or path split at the limit might no longer be recognised
// and would be kept in part.
std::string redactForTee(std::string_view line) { return cutLongLine(maskAddresses(Redact(line))); }

}  // namespace dbg
