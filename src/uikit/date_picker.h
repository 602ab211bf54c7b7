// DatePicker: a calendar day and a time of day, to the minute, in one compact card — a month
// grid with Monday first beside an hour and a minute stepper. The owner keeps the picker as a
// value, calls Update before Layout each frame and reads the result with Time.
//
//   uikit::DatePicker cal;                       // unset: the first Update picks tomorrow, now
//   cal.Update(ctx);
//   cal.Layout(ctx, th, ink, muted, line, accent, onAccent);
//   if (auto [when, set] = cal.Time(); set) ... when ...
//
// The picked moment carries its zone (local time or UTC); every calendar step (a day chosen,
// the shown month) is done in that zone, while the hour and minute steps are elapsed time and so
// carry across midnight. The clock is injectable; without one the system clock is read.
//
// Thread: the window's UI thread; the value is not shared.
#pragma once

#include <utility>

#include "base/clock.h"
#include "gx/clickable.h"
#include "gx/theme.h"

namespace uikit {

// The zone in which a picked moment is read as a calendar date.
enum class Zone { Local, UTC };

// One moment read as a calendar date and time of day in a zone. month 1..12, day 1..31,
// weekday 0 Monday .. 6 Sunday.
struct CivilTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int weekday = 0;
  bool operator==(const CivilTime&) const = default;
};
CivilTime civil(base::WallTime t, Zone zone);
// The moment of a calendar date and time in a zone; out-of-range parts carry over (month 13 is
// January of the next year, day 0 the last day of the previous month).
base::WallTime fromCivil(int year, int month, int day, int hour, int minute, Zone zone);

// The days of a month of the Gregorian calendar (month 1..12).
int daysInMonth(int year, int month);

// The grid of a shown month: the weekday of its first day counted from Monday (0..6), its
// length, and the week rows it needs.
struct MonthGrid {
  int offset = 0, days = 0, rows = 0;
  bool operator==(const MonthGrid&) const = default;
};
MonthGrid monthGrid(int year, int month);

// English month names (not translated), January at 1.
const char* monthName(int month);

class DatePicker {
 public:
  // The moment truncated to the whole minute; the grid shows its month.
  void SetTime(base::WallTime t, Zone zone = Zone::Local);
  // The picked moment and whether one is set.
  std::pair<base::WallTime, bool> Time() const { return {When, set_}; }
  bool isSet() const { return set_; }
  Zone zone() const { return zone_; }
  // Back to the unset picker (the clock stays).
  void Clear();

  // Handles this frame's clicks. An unset picker first takes tomorrow at the current time.
  void Update(gx::Context& ctx);
  gx::Dims Layout(gx::Context& ctx, const gx::TextTheme& theme, gx::Color ink, gx::Color muted, gx::Color line,
                  gx::Color pickFill, gx::Color pickText);

  // 00:00 on the first day of the shown month, in the picked moment's zone.
  base::WallTime shown() const { return shown_; }

  base::WallTime When{};
  const base::Clock* clock = nullptr;  // null: the system clock

  // Click targets, public so a page can tell them apart from its own.
  gx::Clickable prevMonth, nextMonth, prevYear, nextYear;
  gx::Clickable hourUp, hourDown, minUp, minDown;
  gx::Clickable days[31];  // index: day of the month − 1

 private:
  const base::Clock& now() const { return clock != nullptr ? *clock : base::systemClock(); }
  void moveShown(int months);

  bool set_ = false;
  Zone zone_ = Zone::Local;
  base::WallTime shown_{};
};

// The number of days of the moment's month in its zone.
int daysIn(base::WallTime t, Zone zone);

}  // namespace uikit
