#include "viewerapp/files/natural_order.h"

#include "viewerapp/files/unicode_text.h"

namespace viewerapp {
namespace {

// Where a digit run stands among single characters: the place of the ASCII digits. No
// character that is not a digit lower-cases to it.
constexpr char32_t kDigitRunPlace = U'0';

int sign(int64_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// One run of decimal digits starting at `at`: its leading ASCII zeros, then the significant
// digits up to the first character that is not a digit.
struct digitRun {
  size_t zeros = 0;
  size_t sigBegin = 0, end = 0;  // byte range of the significant digits
  size_t sigCount = 0;           // significant digits, in characters
};

digitRun readRun(std::string_view text, size_t at) {
  digitRun run;
  while (at < text.size() && text[at] == '0') {
    ++run.zeros;
    ++at;
  }
  run.sigBegin = at;
  while (at < text.size()) {
    size_t next = at;
    if (unicode::digitValue(unicode::nextRune(text, next)) < 0) break;
    ++run.sigCount;
    at = next;
  }
  run.end = at;
  return run;
}

// Two runs of the same length of significant digits: by value, then zeros, then code points.
int compareRuns(std::string_view a, const digitRun& ra, std::string_view b, const digitRun& rb) {
  if (ra.sigCount != rb.sigCount) return ra.sigCount < rb.sigCount ? -1 : 1;
  int byCodePoint = 0;
  for (size_t i = ra.sigBegin, j = rb.sigBegin; i < ra.end && j < rb.end;) {
    const char32_t x = unicode::nextRune(a, i);
    const char32_t y = unicode::nextRune(b, j);
    if (const int byValue = unicode::digitValue(x) - unicode::digitValue(y); byValue != 0) return sign(byValue);
    if (byCodePoint == 0 && x != y) byCodePoint = x < y ? -1 : 1;
  }
  if (ra.zeros != rb.zeros) return ra.zeros < rb.zeros ? -1 : 1;
  return byCodePoint;
}

bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

int naturalFoldCompare(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    // Two ASCII characters that are not digits: the common case, without decoding.
    if (ca < 0x80 && cb < 0x80 && !isAsciiDigit(ca) && !isAsciiDigit(cb)) {
      if (ca == cb) {
        ++i, ++j;
        continue;
      }
      const char32_t la = unicode::simpleLower(ca), lb = unicode::simpleLower(cb);
      if (la != lb) return la < lb ? -1 : 1;
      ++i, ++j;
      continue;
    }
    size_t ni = i, nj = j;
    const char32_t x = unicode::nextRune(a, ni);
    const char32_t y = unicode::nextRune(b, nj);
    const bool xDigit = unicode::digitValue(x) >= 0, yDigit = unicode::digitValue(y) >= 0;
    if (xDigit && yDigit) {
      const digitRun ra = readRun(a, i), rb = readRun(b, j);
      if (const int order = compareRuns(a, ra, b, rb); order != 0) return order;
      i = ra.end;
      j = rb.end;
      continue;
    }
    const char32_t kx = xDigit ? kDigitRunPlace : unicode::simpleLower(x);
    const char32_t ky = yDigit ? kDigitRunPlace : unicode::simpleLower(y);
    if (kx != ky) return kx < ky ? -1 : 1;
    i = ni;
    j = nj;
  }
  if (i < a.size()) return 1;
  return j < b.size() ? -1 : 0;
}

bool containsFold(std::string_view s, std::string_view sub) {
  if (sub.size() > s.size()) return false;
  auto equalFold = [](std::string_view x, std::string_view y) {
    size_t i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
      if (unicode::simpleFold(unicode::nextRune(x, i)) != unicode::simpleFold(unicode::nextRune(y, j))) return false;
    }
    return i == x.size() && j == y.size();
  };
  for (size_t at = 0; at + sub.size() <= s.size(); ++at) {
    if (equalFold(s.substr(at, sub.size()), sub)) return true;
  }
  return false;
}

}  // namespace viewerapp
