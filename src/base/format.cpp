/*
 * Turns a format string and a list of typed arguments into text. vformat scans the format once,
 * gathers the flags, width and precision of each directive in a Spec, and hands it with the next
 * argument to formatOne, which chooses a rendering by the argument's kind and then by the verb.
 * Numbers mostly leave through padNumber and other text through pad, so the width is applied last,
 * to finished text. A missing argument, a surplus one or an unsuitable verb shows up in the output
 * as a "%!" mark instead of stopping the call. No state is kept between calls.
 */
#include "base/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/utf8.h"

namespace base {
namespace {

// One parsed directive: "%-8.3f" gives minus, width 8, precision 3 and verb 'f'. -1 means "not
// given", which differs from 0: "%.0f" prints no decimals, while "%f" falls back to six.
struct Spec {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  int width = -1;
  int precision = -1;
  char verb = 'v';
};

// Decodes one UTF-8 sequence at text[i]; returns the rune and its length, or length 0 when the
// byte does not start a valid sequence.
std::pair<char32_t, size_t> decodeRune(std::string_view text, size_t i) {
  // The caller must pass i < text.size(); the first byte is read without a check.
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return {b0, 1};
  size_t len = 0;
  char32_t rune = 0;
  // The smallest code point that needs this many bytes. A smaller result means an overlong form:
  // C0 80 decodes to 0, which is below 0x80, and is refused.
  char32_t minimum = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, rune = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, rune = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, rune = b0 & 0x07, minimum = 0x10000;
  } else {
    return {0, 0};
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + len > text.size()) return {0, 0};
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return {0, 0};
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    rune = (rune << 6) | (b & 0x3F);
  }
  if (rune < minimum || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return {0, 0};
  return {rune, len};
}

// Works from a short list of ranges, not full Unicode tables: whatever is not listed here counts
// as printable and is written as it stands.
bool isPrintable(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r < 0xA0) return false;
  if (r == 0xAD || r == 0x2028 || r == 0x2029 || r == 0xFEFF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;
  return true;
}

void appendHexByte(std::string& out, unsigned value, const char* prefix) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%s%02x", prefix, value & 0xFF);
  out += buffer;
}

void appendEscapedRune(std::string& out, char32_t r, char quoteChar) {
  // Tested before isPrintable, because the quote and the backslash are printable and would
  // otherwise go out bare. Only the quote character in use is escaped, so an apostrophe inside
  // double quotes stays as it is.
  if (r == static_cast<char32_t>(quoteChar) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (isPrintable(r)) {
    appendUtf8(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  // The longest form, "\U" with eight digits and the terminator, takes 11 bytes.
  char buffer[16];
  if (r < ' ' || r == 0x7F) {
    std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(r));
  } else if (r < 0x10000) {
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(r));
  } else {
    std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(r));
  }
  out += buffer;
}

// Fills up to the width with spaces, on the left unless '-' was given. The width never shortens
// the text, and a width of -1 always takes the first branch.
void pad(std::string& out, std::string_view body, const Spec& spec) {
  const auto length = static_cast<int>(body.size());
  if (spec.width <= length) {
    out += body;
    return;
  }
  const int fill = spec.width - length;
  if (spec.minus) {
    out += body;
    out.append(fill, ' ');
    return;
  }
  out.append(fill, ' ');
  out += body;
}

// Pads a number: zero padding goes after the sign.
void padNumber(std::string& out, std::string body, const Spec& spec) {
  // '-' beats '0': a left-aligned number is filled with spaces by pad.
  if (spec.zero && !spec.minus && spec.width > static_cast<int>(body.size())) {
    size_t signLength = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
    // Zeros must also follow a "0x" prefix. With "%#08x" and 255 the body "0xff" gets four zeros
    // at index 2 and becomes "0x0000ff".
    if (body.size() > signLength + 1 && body[signLength] == '0' && (body[signLength + 1] == 'x' || body[signLength + 1] == 'X'))
      signLength += 2;
    // The body now has exactly the wanted width, so pad below adds nothing: "%06d" with -42 gives
    // "-00042".
    body.insert(signLength, static_cast<size_t>(spec.width) - body.size(), '0');
  }
  pad(out, body, spec);
}

// Takes the sign apart from the magnitude, so that the smallest int64_t, whose magnitude does not
// fit the signed type, can be written too. The sign goes on last and is not counted by the
// precision.
std::string integerText(bool negative, uint64_t magnitude, const Spec& spec) {
  std::string digits;
  switch (spec.verb) {
    case 'x':
    case 'X': {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, spec.verb == 'x' ? "%llx" : "%llX", static_cast<unsigned long long>(magnitude));
      digits = buffer;
      if (spec.sharp) digits = (spec.verb == 'x' ? "0x" : "0X") + digits;
      break;
    }
    case 'o': {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%llo", static_cast<unsigned long long>(magnitude));
      digits = buffer;
      break;
    }
    case 'b': {
      // Zero needs its own case because the loop below would not run. The loop puts the lowest bit
      // in first and pushes it right: 5 grows as "1", "01", "101".
      if (magnitude == 0) digits = "0";
      for (uint64_t m = magnitude; m != 0; m >>= 1) digits.insert(digits.begin(), static_cast<char>('0' + (m & 1)));
      break;
    }
    default:
      digits = std::to_string(magnitude);
  }
  // Precision is a minimum number of digits here: "%.3d" with 7 gives "007".
  if (spec.precision >= 0 && static_cast<int>(digits.size()) < spec.precision)
    digits.insert(0, static_cast<size_t>(spec.precision) - digits.size(), '0');
  // At most one sign is written: a minus first, then '+', then the space.
  if (negative) return "-" + digits;
  if (spec.plus) return "+" + digits;
  if (spec.space) return " " + digits;
  return digits;
}

// Builds a printf format at run time and lets snprintf do the rounding: plus, precision 2 and verb
// 'f' become "%+.2f". The largest double has 309 digits before the point, so it fits the buffer
// with the default six decimals.
std::string fixedOrExponent(double value, const Spec& spec) {
  char buffer[512];
  const int precision = spec.precision >= 0 ? spec.precision : 6;
  char verb = spec.verb == 'F' ? 'f' : spec.verb;
  // Sixteen bytes are just enough for '%', both flags, '.', a ten-digit precision, the verb and
  // the terminator.
  char fmt[16];
  std::snprintf(fmt, sizeof fmt, "%%%s%s.%d%c", spec.plus ? "+" : "", spec.space ? " " : "", precision, verb);
  std::snprintf(buffer, sizeof buffer, fmt, value);
  return buffer;
}

// Puts the verb in the output but not the argument's value: a string under %d gives
// "%!d(string=)", an error under %d gives "%!d()".
void appendBadVerb(std::string& out, const Spec& spec, const FormatArg& arg) {
  out += "%!";
  out += spec.verb;
  out += "(";
  out += arg.kind() == FormatArg::Kind::String ? "string=" : "";
  out += ")";
}

void formatOne(std::string& out, const Spec& spec, const FormatArg& arg) {
  using Kind = FormatArg::Kind;
  const char verb = spec.verb;
  switch (arg.kind()) {
    case Kind::Bool:
      if (verb == 'v' || verb == 't') return pad(out, arg.asInt() ? "true" : "false", spec);
      return appendBadVerb(out, spec, arg);
    case Kind::Int:
    case Kind::Uint:
    case Kind::Rune: {
      const bool negative = arg.kind() != Kind::Uint && arg.asInt() < 0;
      // Negation is done in unsigned arithmetic, since negating the smallest int64_t as a signed
      // value would overflow. For -5 the complement is 4, and adding 1 gives 5.
      const uint64_t magnitude = arg.kind() == Kind::Uint ? arg.asUint()
                                 : negative ? (~static_cast<uint64_t>(arg.asInt()) + 1)
                                            : static_cast<uint64_t>(arg.asInt());
      if (verb == 'q') return pad(out, quoteRune(static_cast<char32_t>(magnitude)), spec);
      // A char prints as a character under %v and %s, an ordinary integer as a number. Thus 'A'
      // gives "A" with %v but "65" with %d, and 65 gives "A" only with %c.
      if (verb == 'c' || ((verb == 'v' || verb == 's') && arg.kind() == Kind::Rune)) {
        std::string rune;
        appendUtf8(rune, static_cast<char32_t>(magnitude));
        return pad(out, rune, spec);
      }
      if (verb == 'v' || verb == 'd' || verb == 'x' || verb == 'X' || verb == 'o' || verb == 'b')
        return padNumber(out, integerText(negative, magnitude, spec), spec);
      if (verb == 'f' || verb == 'e' || verb == 'g')
        return padNumber(out, fixedOrExponent(negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude), spec), spec);
      return appendBadVerb(out, spec, arg);
    }
    case Kind::Float: {
      const double value = arg.asFloat();
      // Without a precision %g uses the shortest text from formatFloat; with one, as in "%.3g", it
      // falls through to printf's rules.
      if (verb == 'v' || (verb == 'g' && spec.precision < 0)) {
        std::string text = formatFloat(value);
        if (spec.plus && !std::signbit(value)) text = "+" + text;
        return padNumber(out, text, spec);
      }
      if (verb == 'f' || verb == 'F' || verb == 'e' || verb == 'E' || verb == 'g' || verb == 'G')
        return padNumber(out, fixedOrExponent(value, spec), spec);
      if (verb == 'd') return padNumber(out, integerText(value < 0, static_cast<uint64_t>(std::fabs(value)), spec), spec);
      return appendBadVerb(out, spec, arg);
    }
    case Kind::String:
    case Kind::Bytes: {
      std::string_view text = arg.asText();
      // Handled before the cut below because the precision counts input bytes, not hex digits:
      // "%.2x" with "abc" gives "6162". With the space flag, "% x" gives "61 62 63".
      if (verb == 'x' || verb == 'X') {
        std::string hex;
        const char* digits = verb == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        size_t count = text.size();
        if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < count) count = static_cast<size_t>(spec.precision);
        for (size_t i = 0; i < count; ++i) {
          if (spec.space && i > 0) hex += ' ';
          const auto b = static_cast<unsigned char>(text[i]);
          hex += digits[b >> 4];
          hex += digits[b & 0xF];
        }
        return pad(out, hex, spec);
      }
      // Cut before quoting, so the quotes and escapes do not count: "%.2q" with "abc" gives "ab"
      // in quotes.
      if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < text.size()) text = text.substr(0, static_cast<size_t>(spec.precision));
      if (verb == 'q') return pad(out, quote(text), spec);
      if (verb == 's' || (verb == 'v' && arg.kind() == Kind::String)) return pad(out, text, spec);
      // Only Bytes get here, since a string under %v has returned above. The bytes 1 and 255 print
      // as "[1 255]".
      if (verb == 'v') {
        std::string list = "[";
        for (size_t i = 0; i < text.size(); ++i) {
          if (i > 0) list += ' ';
          list += std::to_string(static_cast<unsigned char>(text[i]));
        }
        list += "]";
        return pad(out, list, spec);
      }
      return appendBadVerb(out, spec, arg);
    }
    case Kind::Error:
      // %w prints just like %v; remembering the error as the cause is done in vformat.
      if (verb == 'v' || verb == 's' || verb == 'w') return pad(out, arg.asError().text(), spec);
      if (verb == 'q') return pad(out, quote(arg.asError().text()), spec);
      return appendBadVerb(out, spec, arg);
    case Kind::Duration:
      if (verb == 'v' || verb == 's') return pad(out, formatDuration(std::chrono::nanoseconds(arg.asInt())), spec);
      // %d shows the raw count of nanoseconds, so 1.5 s prints as 1500000000.
      if (verb == 'd') return padNumber(out, integerText(arg.asInt() < 0, arg.asInt() < 0 ? ~static_cast<uint64_t>(arg.asInt()) + 1 : static_cast<uint64_t>(arg.asInt()), spec), spec);
      return appendBadVerb(out, spec, arg);
  }
}

// Writes the fraction v / 10^precision with trailing zeros removed; returns the integer part.
uint64_t appendFraction(std::string& reversed, uint64_t v, int precision) {
  // Digits come out lowest first, to suit formatDuration's reversed string. `print` stays false
  // through the trailing zeros and true from the first other digit on, so inner zeros survive:
  // 1050 with precision 3 appends "50." and returns 1, which reads "1.05" once reversed. An
  // all-zero fraction leaves no point.
  bool print = false;
  for (int i = 0; i < precision; ++i) {
    const auto digit = v % 10;
    print = print || digit != 0;
    if (print) reversed += static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) reversed += '.';
  return v;
}

void appendIntegerReversed(std::string& reversed, uint64_t v) {
  // The loop would write nothing for zero, yet "2m0s" needs its digit.
  if (v == 0) {
    reversed += '0';
    return;
  }
  for (; v > 0; v /= 10) reversed += static_cast<char>('0' + v % 10);
}

}  // namespace

std::string vformat(std::string_view fmt, std::span<const FormatArg> args, const Error** wrapped) {
  // Cleared first, so a format without a matching %w leaves the caller with nullptr.
  if (wrapped != nullptr) *wrapped = nullptr;
  std::string out;
  out.reserve(fmt.size() + 16 * args.size());
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      out += fmt[i];
      continue;
    }
    // A fresh Spec for each directive keeps flags from carrying over to the next.
    Spec spec;
    size_t j = i + 1;
    for (; j < fmt.size(); ++j) {
      const char c = fmt[j];
      // A '0' is a flag only ahead of the width: "%08d" sets zero and then width 8, while "%10d"
      // leaves this loop at the '1' and reads width 10.
      if (c == '-') spec.minus = true;
      else if (c == '+') spec.plus = true;
      else if (c == '#') spec.sharp = true;
      else if (c == ' ') spec.space = true;
      else if (c == '0') spec.zero = true;
      else break;
    }
    for (; j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9'; ++j)
      spec.width = (spec.width < 0 ? 0 : spec.width) * 10 + (fmt[j] - '0');
    if (j < fmt.size() && fmt[j] == '.') {
      // A '.' without digits means precision 0, not "no precision".
      spec.precision = 0;
      for (++j; j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9'; ++j) spec.precision = spec.precision * 10 + (fmt[j] - '0');
    }
    // The format ended inside a directive: "100%" gives "100%!(NOVERB)". Unused arguments are
    // still reported after the loop.
    if (j >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    spec.verb = fmt[j];
    // Moves to the verb, and the loop's own ++i then steps past it. This has to come before the
    // `continue` branches below, or the directive's characters would be read again as plain text.
    i = j;
    if (spec.verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += "%!";
      out += spec.verb;
      out += "(MISSING)";
      continue;
    }
    const FormatArg& arg = args[next++];
    // Only the first %w with an Error counts. The pointer leads to the caller's own Error, not to
    // a copy, so it may be used only while that argument lives.
    if (spec.verb == 'w' && wrapped != nullptr && *wrapped == nullptr && arg.kind() == FormatArg::Kind::Error)
      *wrapped = &arg.asError();
    formatOne(out, spec, arg);
  }
  if (next < args.size()) {
    out += "%!(EXTRA";
    for (; next < args.size(); ++next) {
      // Surplus arguments are shown with a default Spec, that is as %v: format("a", 1, 2) gives
      // "a%!(EXTRA 1 2)".
      Spec spec;
      out += ' ';
      formatOne(out, spec, args[next]);
    }
    out += ")";
  }
  return out;
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    auto [rune, length] = decodeRune(text, i);
    // On an invalid byte just that one byte is written as \x and skipped, so the loop always
    // advances and decoding starts afresh at the next byte.
    if (length == 0) {
      appendHexByte(out, static_cast<unsigned char>(text[i]), "\\x");
      ++i;
      continue;
    }
    appendEscapedRune(out, rune, '"');
    i += length;
  }
  out += '"';
  return out;
}

std::string quoteRune(char32_t rune) {
  // Surrogates and values past the Unicode range have no UTF-8 form; the replacement character is
  // shown in their place.
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) rune = 0xFFFD;
  std::string out = "'";
  appendEscapedRune(out, rune, '\'');
  out += '\'';
  return out;
}

std::string formatDuration(std::chrono::nanoseconds d) {
  const int64_t count = d.count();
  const bool negative = count < 0;
  uint64_t u = negative ? ~static_cast<uint64_t>(count) + 1 : static_cast<uint64_t>(count);
  std::string reversed;  // built from the end, as Go does
  // Below one second a single unit is chosen, and the precision says how many decimal digits
  // separate it from nanoseconds: 1500 ns has precision 3 and gives "1.5µs".
  if (u < 1'000'000'000ULL) {
    if (u == 0) return "0s";
    int precision = 0;
    reversed += 's';
    if (u < 1'000ULL) {
      reversed += 'n';
    } else if (u < 1'000'000ULL) {
      precision = 3;
      reversed += "\xB5\xC2";  // "µ" reversed byte order
    } else {
      precision = 6;
      reversed += 'm';
    }
    u = appendFraction(reversed, u, precision);
    appendIntegerReversed(reversed, u);
  } else {
    reversed += 's';
    // For 90.5 s this appends "s5." and leaves 90; then come "03", 'm' and '1', and reversing
    // "s5.03m1" gives "1m30.5s".
    u = appendFraction(reversed, u, 9);
    appendIntegerReversed(reversed, u % 60);
    u /= 60;
    if (u > 0) {
      reversed += 'm';
      appendIntegerReversed(reversed, u % 60);
      u /= 60;
      // Hours are the largest unit and are not split into days: 90000 s gives "25h0m0s". Once a
      // larger unit is present, the smaller ones are written even when zero.
      if (u > 0) {
        reversed += 'h';
        appendIntegerReversed(reversed, u);
      }
    }
  }
  if (negative) reversed += '-';
  return std::string(reversed.rbegin(), reversed.rend());
}

std::string formatFloat(double value) {
  // NaN and infinity must leave here: their text has no 'e', and the search for the exponent below
  // relies on one.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buffer[64];
  // Without a precision, to_chars yields the shortest digits that read back to the same value. The
  // scientific form comes first because it shows the exponent that decides the layout.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string scientific(buffer, end);
  const auto ePos = scientific.find('e');
  const int exponent = std::stoi(scientific.substr(ePos + 1));
  // Go's shortest %g uses the exponent form below 1e-4 and from 1e+06 on.
  if (exponent < -4 || exponent >= 6) {
    // Only the exponent is rewritten, with a sign and at least two digits: 0.00001 becomes "1e-05"
    // and 1234567 becomes "1.234567e+06", while 0.0001 still takes the fixed form.
    std::string mantissa = scientific.substr(0, ePos);
    char exponentText[16];
    std::snprintf(exponentText, sizeof exponentText, "e%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    return mantissa + exponentText;
  }
  auto fixedEnd = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
  return std::string(buffer, fixedEnd);
}

}  // namespace base
