/*
 * Keeps a chosen minute, When, and the first day of the month on display, shown_, and draws them
 * as a month grid beside an hour and a minute stepper. Update turns clicks into changes of these
 * two values; Layout only reads them and lays out the same Clickables. Paging moves shown_ alone
 * and the steppers move When alone, so the chosen day may lie outside the month on display. Both
 * values are read through zone_, with civil and fromCivil converting between time points and
 * calendar fields. Update supplies a start value when none is set, so it belongs before Layout.
 */
#include "uikit/date_picker.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "base/format.h"
#include "gx/layout.h"
#include "gx/text.h"

namespace uikit {

namespace {

constexpr float kCellDp = 30;
constexpr float kCardRadiusDp = 14;
constexpr float kCardInsetDp = 10;
constexpr float kColumnGapDp = 12;
constexpr float kDayRadiusDp = 8;
constexpr float kButtonRadiusDp = 8;
constexpr float kButtonInsetDp = 5;
constexpr auto kHourStep = std::chrono::hours(1);
constexpr auto kMinuteStep = std::chrono::minutes(5);
// A picker with no time set starts this far after the present moment.
constexpr auto kNewPickAhead = std::chrono::hours(24);
constexpr const char* kWeekdayLetters[7] = {"M", "T", "W", "T", "F", "S", "S"};

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so that a leap day comes last: January and February belong to
  // the year before. For 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4
  // * 146097 + 135080 - 719468 is 0.
  y -= m <= 2 ? 1 : 0;
  // Division cuts towards zero, so negative years are shifted first to round down: -1 gives era
  // -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Monday 0 .. Sunday 6 of a day count from 1970-01-01 (a Thursday).
int weekdayOf(int64_t days) { return int(((days % 7) + 7 + 3) % 7); }

// Floors towards the past, also before 1970, where a plain cast would round up.
base::WallTime truncatedToMinute(base::WallTime t) {
  return std::chrono::floor<std::chrono::minutes>(t);
}

std::string twoDigits(int n) { return base::format("%02d", n); }

}  // namespace

// Any month outside 1 to 12 has 0 days. Century years are leap years only when 400 divides them:
// 2000 has a 29 February, 1900 has not.
int daysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

// The offset is the number of blank cells before day 1 in a week that starts on Monday. Adding 6
// rounds the rows up: 31 days after 6 blanks give 43 / 7 = 6 rows, 28 days after none give 34 / 7
// = 4.
MonthGrid monthGrid(int year, int month) {
  MonthGrid grid;
  grid.offset = weekdayOf(daysFromCivil(year, month, 1));
  grid.days = daysInMonth(year, month);
  grid.rows = (grid.offset + grid.days + 6) / 7;
  return grid;
}

const char* monthName(int month) {
  static constexpr const char* kNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  return month >= 1 && month <= 12 ? kNames[month - 1] : "";
}

CivilTime civil(base::WallTime t, Zone zone) {
  // Floored before the conversion, because to_time_t may round or cut fractions of a second, and
  // the result would then depend on the library.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm parts{};
  if (zone == Zone::UTC) {
    ::gmtime_r(&seconds, &parts);
  } else {
    ::localtime_r(&seconds, &parts);
  }
  CivilTime c;
  c.year = parts.tm_year + 1900;
  c.month = parts.tm_mon + 1;
  c.day = parts.tm_mday;
  c.hour = parts.tm_hour;
  c.minute = parts.tm_min;
  c.second = parts.tm_sec;
  // tm_wday counts from Sunday as 0; the shift makes Monday 0 and Sunday 6, to match monthGrid.
  c.weekday = (parts.tm_wday + 6) % 7;
  return c;
}

// Fields out of range are carried over by timegm and mktime: month 0 of 2025 is December 2024 and
// month 15 is March 2026. moveShown relies on this.
base::WallTime fromCivil(int year, int month, int day, int hour, int minute, Zone zone) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  // Lets mktime find out whether summer time holds at that date; a fixed 0 would shift summer
  // times by the clock change.
  parts.tm_isdst = -1;
  const std::time_t seconds = zone == Zone::UTC ? ::timegm(&parts) : ::mktime(&parts);
  return std::chrono::system_clock::from_time_t(seconds);
}

int daysIn(base::WallTime t, Zone zone) {
  const CivilTime c = civil(t, zone);
  return daysInMonth(c.year, c.month);
}

// The zone is stored first because the lines below read the calendar through it. The display jumps
// to the month that holds the new time, and its first day is taken at midnight in the same zone.
void DatePicker::SetTime(base::WallTime t, Zone zone) {
  zone_ = zone;
  When = truncatedToMinute(t);
  const CivilTime c = civil(When, zone_);
  shown_ = fromCivil(c.year, c.month, 1, 0, 0, zone_);
  set_ = true;
}

// After this the next Update chooses a new start time in the local zone.
void DatePicker::Clear() {
  set_ = false;
  When = {};
  shown_ = {};
  zone_ = Zone::Local;
}

// Always works from day 1, so no month is skipped: one month after 31 January would otherwise
// carry over into March.
void DatePicker::moveShown(int months) {
  const CivilTime c = civil(shown_, zone_);
  shown_ = fromCivil(c.year, c.month + months, 1, 0, 0, zone_);
}

void DatePicker::Update(gx::Context& ctx) {
  // Comes before the clicks, so that paging and steps in the same frame have a valid month and
  // time to start from.
  if (!set_) SetTime(now().wallNow() + kNewPickAhead, Zone::Local);
  if (prevMonth.clicked(ctx)) moveShown(-1);
  if (nextMonth.clicked(ctx)) moveShown(1);
  if (prevYear.clicked(ctx)) moveShown(-12);
  if (nextYear.clicked(ctx)) moveShown(12);

  // At most one time step a frame, in this order; each is elapsed time.
  const bool up = hourUp.clicked(ctx), down = hourDown.clicked(ctx);
  // All four are asked before one is chosen, so a click that loses is spent in this frame and does
  // not act in a later one.
  const bool minuteUp = minUp.clicked(ctx), minuteDown = minDown.clicked(ctx);
  if (up) {
    // Added to the time point, not to the hour field: 23:30 becomes 00:30 on the next day, and
    // across a clock change the hour shown may jump or repeat. The month on display stays as it
    // is.
    When += kHourStep;
  } else if (down) {
    When -= kHourStep;
  } else if (minuteUp) {
    When += kMinuteStep;
  } else if (minuteDown) {
    When -= kMinuteStep;
  }

  // Read after paging, so a day click in the same frame counts for the month just turned to.
  const CivilTime shownDay = civil(shown_, zone_);
  const int length = daysIn(shown_, zone_);
  for (int i = 1; i <= 31; ++i) {
    // Every cell is asked each frame, so a click on a cell the month does not have is spent.
    if (!days[i - 1].clicked(ctx) || i > length) continue;
    // Read inside the loop, after any time step, so the picked day keeps the current hour and
    // minute.
    const CivilTime at = civil(When, zone_);
    When = fromCivil(shownDay.year, shownDay.month, i, at.hour, at.minute, zone_);
  }
}

// Builds the parts as small widgets from the inside out and runs them only when the body is
// measured near the end. They capture local variables by reference, so none of them may be kept
// beyond this call.
gx::Dims DatePicker::Layout(gx::Context& ctx, const gx::TextTheme& theme, gx::Color ink, gx::Color muted,
                            gx::Color line, gx::Color pickFill, gx::Color pickText) {
  const CivilTime shownDay = civil(shown_, zone_);
  const MonthGrid grid = monthGrid(shownDay.year, shownDay.month);
  const CivilTime picked = civil(When, zone_);
  const CivilTime today = civil(now().wallNow(), zone_);
  const int cell = ctx.dp(kCellDp);

  // A stepper or navigation button: an outlined rounded box around a bold glyph.
  auto button = [&](gx::Clickable& click, const char* glyph) {
    return [&click, glyph, &theme, ink, line](gx::Context& c) {
      return click.layout(c, [&](gx::Context& bc) {
        // The glyph is measured first because the outline takes its size from the glyph and the
        // inset.
        gx::Measured glyphBox = gx::measure(bc, [&](gx::Context& gc) {
          return gx::Inset::uniform(kButtonInsetDp).layout(gc, [&](gx::Context& lc) {
            return gx::Label{.font = theme.font(gx::Weight::Bold), .sizeSp = 12, .color = ink, .maxLines = 1}.layout(
                lc, glyph);
          });
        });
        const gx::RectF box = gx::RectF::ofSize(float(glyphBox.dims.w), float(glyphBox.dims.h));
        bc.ops.strokeRoundRect(box, gx::Corners::all(float(bc.dp(kButtonRadiusDp))), float(bc.dp(1)), line);
        bc.ops.call(glyphBox.call);
        return glyphBox.dims;
      });
    };
  };
  // Reports one cell whatever the size of its content, so that wide and narrow numbers keep the
  // columns in line.
  auto fixedCell = [cell](gx::Context& c, gx::Widget content) {
    gx::Context square = c.withConstraints(gx::Constraints::tight({cell, cell}));
    gx::center(square, content);
    return gx::Dims{cell, cell, 0};
  };

  const std::string title = std::string(monthName(shownDay.month)) + " " + std::to_string(shownDay.year);
  auto prevYearBtn = button(prevYear, "\u2039\u2039");
  auto prevMonthBtn = button(prevMonth, "\u2039");
  auto nextMonthBtn = button(nextMonth, "\u203a");
  auto nextYearBtn = button(nextYear, "\u203a\u203a");
  auto titleLabel = [&](gx::Context& c) {
    return gx::Label{.font = theme.font(gx::Weight::Bold), .sizeSp = 12, .color = ink, .maxLines = 1}.layout(c, title);
  };
  // The spacer has the same extent both ways, so one gap serves in rows and in columns.
  auto gap = [](float dp) { return [dp](gx::Context& c) { return gx::spacer(c, dp, dp); }; };
  auto gap4 = gap(4), gap6 = gap(6), gap8 = gap(8);

  auto header = [&](gx::Context& c) {
    gx::Context full = c;
    // The full width lets the title take up the space left over, which pushes the two forward
    // buttons to the right edge.
    full.cs.min.x = full.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        full, {gx::Rigid(prevYearBtn), gx::Rigid(gap4), gx::Rigid(prevMonthBtn), gx::Rigid(gap8),
               gx::Flexed(1, titleLabel), gx::Rigid(nextMonthBtn), gx::Rigid(gap4), gx::Rigid(nextYearBtn)});
  };
  auto weekdays = [&](gx::Context& c) {
    for (int i = 0; i < 7; ++i) {
      auto at = c.ops.pushOffset({float(i * cell), 0});
      fixedCell(c, [&](gx::Context& lc) {
        return gx::Label{.font = theme.font(gx::Weight::Bold), .sizeSp = 9, .color = muted, .maxLines = 1}.layout(
            lc, kWeekdayLetters[i]);
      });
    }
    return gx::Dims{7 * cell, cell, 0};
  };
  auto dayCell = [&](gx::Context& c, int day) {
    // Year and month are compared too, so the mark disappears when another month is paged in.
    const bool isPicked = set_ && picked.year == shownDay.year && picked.month == shownDay.month && picked.day == day;
    const bool isToday = today.year == shownDay.year && today.month == shownDay.month && today.day == day;
    gx::Context square = c.withConstraints(gx::Constraints::tight({cell, cell}));
    return days[day - 1].layout(square, [&](gx::Context& dc) {
      const gx::RectF box = gx::RectF::ofSize(float(cell), float(cell));
      const gx::Corners radius = gx::Corners::all(float(dc.dp(kDayRadiusDp)));
      // The chosen day wins over today: when both fall together only the fill is drawn.
      if (isPicked) {
        dc.ops.fillRoundRect(box, radius, pickFill);
      } else if (isToday) {
        dc.ops.strokeRoundRect(box, radius, float(dc.dp(1)), line);
      }
      const std::string number = std::to_string(day);
      fixedCell(dc, [&](gx::Context& lc) {
        return gx::Label{.font = theme.font(gx::Weight::Medium), .sizeSp = 11, .color = isPicked ? pickText : ink,
                         .maxLines = 1}
            .layout(lc, number);
      });
      return gx::Dims{cell, cell, 0};
    });
  };
  auto weeks = [&](gx::Context& c) {
    for (int index = 0; index < grid.rows * 7; ++index) {
      // With an offset of 2 (a month that starts on Wednesday), index 0 gives day -1 and index 2
      // gives day 1. Cells before day 1 and after the last day stay blank and are not clickable.
      const int day = index - grid.offset + 1;
      if (day < 1 || day > grid.days) continue;
      auto at = c.ops.pushOffset({float((index % 7) * cell), float((index / 7) * cell)});
      dayCell(c, day);
    }
    return gx::Dims{7 * cell, grid.rows * cell, 0};
  };
  auto calendar = [&](gx::Context& c) {
    // Exactly seven cells wide, so that the header lines up with the grid below it.
    gx::Context column = c.withConstraints({{7 * cell, 0}, {7 * cell, c.cs.max.y}});
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        column, {gx::Rigid(header), gx::Rigid(gap6), gx::Rigid(weekdays), gx::Rigid(weeks)});
  };

  const std::string hourText = twoDigits(picked.hour), minuteText = twoDigits(picked.minute);
  auto hourUpBtn = button(hourUp, "+");
  auto hourDownBtn = button(hourDown, "\u2212");
  auto minUpBtn = button(minUp, "+");
  auto minDownBtn = button(minDown, "\u2212");
  // The widget keeps a reference to the text, so callers pass named strings that live until the
  // body is measured; this is why even the colon has a variable.
  auto bold13 = [&](const std::string& text, gx::Color color) {
    return [&theme, &text, color](gx::Context& c) {
      return gx::Label{.font = theme.font(gx::Weight::Bold), .sizeSp = 13, .color = color, .maxLines = 1}.layout(c,
                                                                                                                  text);
    };
  };
  const std::string colon = ":";
  auto hourLabel = bold13(hourText, ink);
  auto minuteLabel = bold13(minuteText, ink);
  auto colonLabel = bold13(colon, muted);
  auto hourStepper = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Rigid(hourUpBtn), gx::Rigid(gap4), gx::Rigid(hourLabel), gx::Rigid(gap4), gx::Rigid(hourDownBtn)});
  };
  auto minuteStepper = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Rigid(minUpBtn), gx::Rigid(gap4), gx::Rigid(minuteLabel), gx::Rigid(gap4), gx::Rigid(minDownBtn)});
  };
  auto timeColumn = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Rigid(hourStepper), gx::Rigid(gap4), gx::Rigid(colonLabel), gx::Rigid(gap4), gx::Rigid(minuteStepper)});
  };
  auto columnGap = gap(kColumnGapDp);

  // The card: an outline around the two columns.
  gx::Context loose = ctx;
  // Drops the parent's minimum size, so the card fits its content and is not stretched.
  loose.cs.min = {0, 0};
  gx::Measured body = gx::measure(loose, [&](gx::Context& c) {
    return gx::Inset::uniform(kCardInsetDp).layout(c, [&](gx::Context& ic) {
      return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
          ic, {gx::Rigid(calendar), gx::Rigid(columnGap), gx::Rigid(timeColumn)});
    });
  });
  const gx::RectF box = gx::RectF::ofSize(float(body.dims.w), float(body.dims.h));
  // Only an outline is drawn, with no fill, so whatever lies behind the picker shows through.
  ctx.ops.strokeRoundRect(box, gx::Corners::all(float(ctx.dp(kCardRadiusDp))), float(ctx.dp(1)), line);
  ctx.ops.call(body.call);
  return {body.dims.w, body.dims.h, 0};
}

}  // namespace uikit
