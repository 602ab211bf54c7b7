// The date picker: month grids, the first pick, elapsed-time steps across midnight, day cells
// beyond the month, month navigation and what the card shows — in a fixed time zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "gx/headless.h"
#include "support/gx_ops.h"
#include "uikit/date_picker.h"

namespace uikit {
namespace {

using gx::detail::OpKind;

// Central European time with its summer time, as a POSIX rule (no zone database needed).
class ZoneScope {
 public:
  explicit ZoneScope(const char* tz) {
    // The old value is copied before setenv runs, because the pointer getenv returns may not
    // survive the change.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ZoneScope() {
    // An empty old_ means there is nothing to put back, so TZ is removed instead. The tzset that
    // follows makes the C library take up the change.
    if (old_.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", old_.c_str(), 1);
    }
    ::tzset();
  }

 private:
  std::string old_;
};

// Wall time stands still at the given instant, which makes the default pick predictable. Steady
// time stays at its zero, and a deadline is due at once.
class FixedClock final : public base::Clock {
 public:
  explicit FixedClock(base::WallTime wall) : wall_(wall) {}
  base::SteadyTime now() const override { return {}; }
  base::WallTime wallNow() const override { return wall_; }
  base::RealTime realDeadline(base::SteadyTime) const override { return std::chrono::steady_clock::now(); }

 private:
  base::WallTime wall_;
};

// The colours all differ, so a test can tell from an operation's colour what it was drawn for;
// kFill marks the picked day.
const gx::Color kInk = gx::Color::rgb(0x102a43), kMuted = gx::Color::rgb(0x637385), kLine = gx::Color::rgb(0xdde5ec),
                kFill = gx::Color::rgb(0x1096d7), kOnFill = gx::kWhite;

class DatePickerTest : public ::testing::Test {
 protected:
  // Declared first, so the zone is set before the harness and the picker are built and put back
  // after they are gone. The rule means one hour ahead of UTC, with summer time from the last
  // Sunday in March to the last Sunday in October.
  ZoneScope zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
  gx::Harness h_{{.size = {600, 400}}};
  gx::TextTheme th_;
  DatePicker cal_;

  // One frame: Update, then Layout, as the owner does.
  void frame() {
    h_.frame([&](gx::Frame& f) {
      gx::Context ctx = f.context().withConstraints({{0, 0}, {600, 400}});
      cal_.Update(ctx);
      cal_.Layout(ctx, th_, kInk, kMuted, kLine, kFill, kOnFill);
    });
  }
  // Press and release are taken in on separate frames, so two follow the click. A failed ASSERT
  // leaves this helper but not the test that called it.
  void clickOn(gx::Clickable& c) {
    auto clicked = h_.clickOn(&c);
    ASSERT_TRUE(clicked) << clicked.error().text();
    frame();
    frame();
  }
  CivilTime picked() const { return civil(cal_.Time().first, Zone::Local); }
  // Going through fromCivil and back gives the expected value the same form as picked, so the two
  // can be compared whole.
  static CivilTime at(int y, int mo, int d, int h, int mi) {
    return civil(fromCivil(y, mo, d, h, mi, Zone::Local), Zone::Local);
  }
};

TEST(MonthGrid, OffsetLengthAndRows) {
  struct Case {
    int year, month;
    // Offset of the first day counted from Monday as 0, number of days, then rows. The rows are
    // offset plus days over 7, rounded up: August 2026 has 5 + 31 = 36 cells and needs 6, February
    // 2100 has 0 + 28 and needs 4.
    MonthGrid want;
  };
  const Case cases[] = {
      {2026, 2, {6, 28, 5}},   // starts on a Sunday
      {2026, 8, {5, 31, 6}},   // starts on a Saturday
      {2026, 6, {0, 30, 5}},   // starts on a Monday
      {2024, 2, {3, 29, 5}},   // a leap year
      {2100, 2, {0, 28, 4}},   // a century that is no leap year, Monday the first
      {2000, 2, {1, 29, 5}},   // one that is
  };
  for (const Case& c : cases) {
    EXPECT_EQ(monthGrid(c.year, c.month), c.want) << c.year << "-" << c.month;
  }
  EXPECT_STREQ(monthName(3), "March");
  EXPECT_STREQ(monthName(13), "");
}

TEST_F(DatePickerTest, ANewPickerTakesTomorrowAtTheCurrentTimeOfDay) {
  // The picker takes its default on the first frame, so the clock has to be in place before that.
  // The 41 seconds are there to be dropped, and the last day of March makes the next day fall in a
  // new month.
  const FixedClock clock(fromCivil(2026, 3, 31, 14, 27, Zone::Local) + std::chrono::seconds(41));
  cal_.clock = &clock;
  EXPECT_FALSE(cal_.isSet());
  frame();
  ASSERT_TRUE(cal_.isSet());
  EXPECT_EQ(picked(), at(2026, 4, 1, 14, 27)) << "the next day, to the minute, across a month end";
  EXPECT_EQ(civil(cal_.shown(), Zone::Local), at(2026, 4, 1, 0, 0));
  const std::string text = testsupport::joinedText(testsupport::flatten(h_.ops()));
  EXPECT_NE(text.find("April 2026"), std::string::npos) << text;
  EXPECT_NE(text.find("MTWTFSS"), std::string::npos) << "the weekday row, Monday first";
  EXPECT_NE(text.find("+14\u2212:+27\u2212"), std::string::npos) << "each stepper: plus, the number, minus";

  // The picked day is filled; today (31 March) is in another month and not shown.
  int pickedFills = 0;
  for (const auto& d : testsupport::flatten(h_.ops())) {
    if (d.kind == OpKind::FillRoundRect && d.color == kFill) ++pickedFills;
    if (d.kind == OpKind::Text && d.text == "1") {
      EXPECT_EQ(d.color, kOnFill);
    }
  }
  EXPECT_EQ(pickedFills, 1);
}

TEST_F(DatePickerTest, TimeStepsAreElapsedTimeAcrossMidnight) {
  struct Case {
    CivilTime from;
    // A pointer to member lets the table name a button before it is applied to the fixture's own
    // picker. Hours step by 1 and minutes by 5, so 0:02 less 5 minutes is 23:57 the day before.
    gx::Clickable DatePicker::*button;
    CivilTime want;
  };
  const Case cases[] = {
      {at(2026, 5, 10, 23, 30), &DatePicker::hourUp, at(2026, 5, 11, 0, 30)},
      {at(2026, 5, 10, 0, 2), &DatePicker::minDown, at(2026, 5, 9, 23, 57)},
      {at(2026, 5, 10, 0, 2), &DatePicker::minUp, at(2026, 5, 10, 0, 7)},  // no snapping to fives
      {at(2026, 5, 1, 0, 30), &DatePicker::hourDown, at(2026, 4, 30, 23, 30)},
  };
  for (const Case& c : cases) {
    cal_.SetTime(fromCivil(c.from.year, c.from.month, c.from.day, c.from.hour, c.from.minute, Zone::Local));
    frame();
    clickOn(cal_.*c.button);
    EXPECT_EQ(picked(), c.want) << c.from.hour << ":" << c.from.minute;
    // In the last case the pick moves back to 30 April while the grid stays on May: stepping the
    // time does not turn the page.
    EXPECT_EQ(civil(cal_.shown(), Zone::Local).month, c.from.month) << "the shown month stays";
  }
}

TEST_F(DatePickerTest, ADayKeepsTheTimeAndADayTheMonthLacksIsIgnored) {
  cal_.SetTime(fromCivil(2026, 4, 12, 14, 5, Zone::Local));
  frame();
  EXPECT_FALSE(h_.pointOn(&cal_.days[30])) << "April draws no 31st";
  // days[i] is day i + 1, and the entry for the 31st exists in short months too. A click on it
  // must leave the pick alone, not roll over into 1 May.
  cal_.days[30].click();  // a click reported for it all the same
  frame();
  EXPECT_EQ(picked(), at(2026, 4, 12, 14, 5));

  clickOn(cal_.days[29]);
  EXPECT_EQ(picked(), at(2026, 4, 30, 14, 5));

  clickOn(cal_.nextMonth);
  clickOn(cal_.days[30]);
  EXPECT_EQ(picked(), at(2026, 5, 31, 14, 5));
}

TEST_F(DatePickerTest, NavigationMovesTheGridNotThePick) {
  cal_.SetTime(fromCivil(2027, 1, 20, 9, 30, Zone::Local));
  frame();
  // Going back from January carries into the year before. The shown month is held as its first day
  // at midnight.
  clickOn(cal_.prevMonth);
  EXPECT_EQ(civil(cal_.shown(), Zone::Local), at(2026, 12, 1, 0, 0));
  EXPECT_EQ(picked(), at(2027, 1, 20, 9, 30));
  auto fills = [&] {
    int n = 0;
    for (const auto& d : testsupport::flatten(h_.ops())) n += d.kind == OpKind::FillRoundRect && d.color == kFill;
    return n;
  };
  EXPECT_EQ(fills(), 0) << "the picked day is in a month not shown";
  clickOn(cal_.nextYear);
  EXPECT_EQ(civil(cal_.shown(), Zone::Local), at(2027, 12, 1, 0, 0));
  // From December 2027 a year back and a month on lead to January 2027, the month of the pick, so
  // its fill is drawn again.
  clickOn(cal_.prevYear);
  clickOn(cal_.nextMonth);
  EXPECT_EQ(civil(cal_.shown(), Zone::Local), at(2027, 1, 1, 0, 0));
  EXPECT_EQ(fills(), 1);
}

TEST_F(DatePickerTest, DaysSitInTheirWeekdayColumns) {
  cal_.SetTime(fromCivil(2026, 2, 14, 8, 0, Zone::Local));
  frame();
  std::optional<gx::RectF> one, two, last;
  // A day's hit area is tagged with the address of its Clickable, which is how the cells are found
  // here.
  for (const gx::HitArea& a : h_.areas()) {
    if (a.tag == &cal_.days[0]) one = a.rect;
    if (a.tag == &cal_.days[1]) two = a.rect;
    if (a.tag == &cal_.days[27]) last = a.rect;
  }
  ASSERT_TRUE(one && two && last);
  EXPECT_EQ(one->w(), 30);
  // The 1st sits in column 6 of the first row and the 2nd in column 0 of the next: six cells of 30
  // px to the left, one down.
  EXPECT_FLOAT_EQ(two->min.x - one->min.x, -6 * 30) << "1 February 2026 is a Sunday, the 2nd a Monday";
  EXPECT_FLOAT_EQ(two->min.y - one->min.y, 30);
  EXPECT_FLOAT_EQ(last->min.y - one->min.y, 4 * 30) << "five rows";
  // Offset 6 plus 27 days is cell 33, which is row 4, column 5, so the 28th lies one cell left of
  // the 1st.
  EXPECT_FLOAT_EQ(last->min.x, one->min.x - 6 * 30 + 5 * 30) << "the 28th is a Saturday";
}

TEST_F(DatePickerTest, UTCPickerReadsItsOwnZone) {
  // 23:30 on 30 April in UTC is already May here.
  cal_.SetTime(fromCivil(2026, 4, 30, 23, 30, Zone::UTC), Zone::UTC);
  EXPECT_EQ(civil(cal_.shown(), Zone::UTC), civil(fromCivil(2026, 4, 1, 0, 0, Zone::UTC), Zone::UTC));
  // The same instant is 1:30 on 1 May in local summer time, so the two zones disagree on the month
  // and its length.
  EXPECT_EQ(daysIn(cal_.Time().first, Zone::UTC), 30);
  EXPECT_EQ(daysIn(cal_.Time().first, Zone::Local), 31);
}

}  // namespace
}  // namespace uikit
