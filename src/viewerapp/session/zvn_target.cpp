/*
 * Parses what a user or a stored entry gives as a target and turns it into dialling and naming
 * forms. Splitting yields a host and a port number, where 0 stands for no usable port; the entry
 * name builds on that split and treats 0 like the default port. The device ID test keeps IDs from
 * gaining a port in either form.
 */
#include "viewerapp/session/zvn_target.h"

#include <climits>

#include "base/net/address.h"
#include "base/text.h"

namespace viewerapp {
namespace {

// The integer at the start of text as a "%d" scan reads it: leading blanks skipped, an optional
// sign, then digits up to the first other character. No digits, or a value out of range, is 0.
int scanLeadingInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  bool anyDigit = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    anyDigit = true;
    value = value * 10 + (text[i] - '0');
    // Testing after each digit keeps value far below the long long limit however long the text is.
    // The magnitude is tested before the sign, so "-2147483648" also gives 0.
    if (value > INT_MAX) return 0;
  }
  if (!anyDigit) return 0;
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

bool isZVNID(std::string_view text) {
  int digits = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c != ' ') {
      return false;
    }
  }
  return digits == 10;
}

std::string normalizeZVNID(std::string_view text) {
  std::string out;
  for (const char c : base::trimSpace(text)) {
    if (c != ' ') out += c;
  }
  return out;
}

std::pair<std::string, int> splitZVNTarget(std::string_view text) {
  if (base::startsWith(text, "ws://")) text.remove_prefix(5);
  if (base::startsWith(text, "wss://")) text.remove_prefix(6);
  const std::string_view trimmed = base::trimSpace(text);
  auto split = base::net::splitHostPort(trimmed);
  if (!split) {
    // The first bracket after the opening one must be the last character, so "[a]b]" and "[]" come
    // back whole.
    const bool bracketed = trimmed.size() > 2 && trimmed.front() == '[' && trimmed.back() == ']' &&
                           trimmed.find_first_of("[]", 1) == trimmed.size() - 1;
    if (bracketed) return {std::string(trimmed.substr(1, trimmed.size() - 2)), 0};
    return {std::string(trimmed), 0};
  }
  return {std::move(split->first), scanLeadingInt(split->second)};
}

std::string withDefaultPort(std::string_view target) {
  std::string trimmed(base::trimSpace(target));
  // A bare IPv6 literal stops here too: ":9150" added to "fe80::1" would read as one more group of
  // the address.
  if (trimmed.empty() || isZVNID(trimmed) || trimmed.find(':') != std::string::npos) return trimmed;
  return trimmed + ":" + std::to_string(kDefaultHostPort);
}

std::string targetEntryName(std::string_view host, int port) {
  const std::string_view trimmed = base::trimSpace(host);
  if (trimmed.empty()) return "";
  if (port <= 0 || port == kDefaultHostPort || isZVNID(trimmed)) return std::string(trimmed);
  return base::net::joinHostPort(trimmed, std::to_string(port));
}

std::string targetEntryName(std::string_view target) {
  const auto [host, port] = splitZVNTarget(target);
  return targetEntryName(host, port);
}

}  // namespace viewerapp
