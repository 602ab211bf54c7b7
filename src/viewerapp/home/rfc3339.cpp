/*
 * Turns instants into RFC 3339 text and back with integer arithmetic; the system's time zone is
 * asked only in zvnTime::local, for the offset. Formatting adds the offset to the Unix seconds,
 * splits the sum into days and seconds of the day, and lets civilFromDays make the date. Parsing
 * moves one position through the text, each helper advancing it only on success, then checks the
 * ranges and goes back through daysFromCivil, taking the offset off again. Nothing is shared
 * between calls.
 */
#include "viewerapp/home/rfc3339.h"

#include <ctime>

#include "base/format.h"

namespace viewerapp {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Counts years from 1 March, so January and February belong to the year before and a leap day
  // comes last.
  year -= month <= 2;
  // Division truncates towards zero, so 399 is taken off negative years first: -1 gives -400 / 400
  // = -1.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  // March is month 0 here: 1 April gives (153 * 1 + 2) / 5 + 1 - 1 = 31, the days of March.
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 1970-01-01 gives 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

void civilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days before dividing by 365, so the era's last day, 146096, gives 145999 /
  // 365 = 399 and not 400.
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // Undoes the March start; month must be set by now.
  year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2);
}

// Rounds down for negative values: -1 over 86400 gives -1, leaving second 86399 of the day before.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool readDigits(std::string_view text, size_t& at, size_t count, int64_t& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  at += count;
  return true;
}

bool expect(std::string_view text, size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

unsigned daysInMonth(int64_t year, unsigned month) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

zvnTime zvnTime::local(base::WallTime when) {
  const auto sinceEpoch = when.time_since_epoch();
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
  zvnTime out;
  // Rounding down keeps nanos within 0 to 999999999 before 1970 too: -1 ns becomes second -1 and
  // nanos 999999999.
  out.unixSeconds = floorDiv(ns, 1000000000);
  out.nanos = static_cast<int32_t>(ns - out.unixSeconds * 1000000000);
  const time_t seconds = static_cast<time_t>(out.unixSeconds);
  struct tm parts {};
  // On failure the offset stays 0 and the time is written as UTC.
  if (::localtime_r(&seconds, &parts) != nullptr) out.offsetSeconds = static_cast<int32_t>(parts.tm_gmtoff);
  return out;
}

base::WallTime zvnTime::wall() const {
  return base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(std::chrono::seconds(unixSeconds) +
                                                                             std::chrono::nanoseconds(nanos)));
}

std::string formatRFC3339Nano(const zvnTime& time) {
  const int64_t local = time.unixSeconds + time.offsetSeconds;
  const int64_t days = floorDiv(local, kSecondsPerDay);
  const int64_t secondOfDay = local - days * kSecondsPerDay;
  int64_t year = 0;
  unsigned month = 0, day = 0;
  civilFromDays(days, year, month, day);
  std::string out = base::format("%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, secondOfDay / 3600, secondOfDay / 60 % 60,
                                 secondOfDay % 60);
  if (time.nanos != 0) {
    // Nine padded digits keep the leading zeros: 70000000 becomes 070000000, then 07 once trimmed.
    std::string fraction = base::format("%09d", time.nanos);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    out += "." + fraction;
  }
  if (time.offsetSeconds == 0) return out + "Z";
  const int32_t offsetMinutes = (time.offsetSeconds < 0 ? -time.offsetSeconds : time.offsetSeconds) / 60;
  return out + base::format("%c%02d:%02d", time.offsetSeconds < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
}

std::optional<zvnTime> parseRFC3339(std::string_view text) {
  size_t at = 0;
  int64_t year, month, day, hour, minute, second;
  if (!readDigits(text, at, 4, year) || !expect(text, at, '-') || !readDigits(text, at, 2, month) || !expect(text, at, '-') ||
      !readDigits(text, at, 2, day) || !expect(text, at, 'T') || !readDigits(text, at, 2, hour) || !expect(text, at, ':') ||
      !readDigits(text, at, 2, minute) || !expect(text, at, ':') || !readDigits(text, at, 2, second))
    return std::nullopt;
  // The month is checked before daysInMonth uses it as a table index; a leap second, 60, is
  // refused.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, static_cast<unsigned>(month)) || hour > 23 ||
      minute > 59 || second > 59)
    return std::nullopt;
  int64_t nanos = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    int digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Digits after the ninth are read but dropped, not rounded.
      if (digits < 9) nanos = nanos * 10 + (text[at] - '0');
      ++digits;
      ++at;
    }
    if (digits == 0) return std::nullopt;
    // Scales a short fraction: .25 is 25, times ten seven times, 250000000.
    for (int i = digits; i < 9; ++i) nanos *= 10;
  }
  int64_t offset = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const bool negative = text[at++] == '-';
    int64_t offsetHours, offsetMinutes;
    if (!readDigits(text, at, 2, offsetHours) || !expect(text, at, ':') || !readDigits(text, at, 2, offsetMinutes) ||
        offsetHours > 23 || offsetMinutes > 59)
      return std::nullopt;
    offset = (offsetHours * 3600 + offsetMinutes * 60) * (negative ? -1 : 1);
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const int64_t localSeconds =
      daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  zvnTime out;
  out.unixSeconds = localSeconds - offset;
  out.nanos = static_cast<int32_t>(nanos);
  out.offsetSeconds = static_cast<int32_t>(offset);
  return out;
}

}  // namespace viewerapp
