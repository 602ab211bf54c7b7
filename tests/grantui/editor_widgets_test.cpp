// The access-key editor widgets: level cards, the fine-tune switches and folder row, the lifetime
// control with its dividers, date picker and day stepper.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "grantui/style.h"
#include "gx/headless.h"
#include "support/gx_ops.h"
#include "uiicon/uiicon.h"
#include "uikit/date_picker.h"

namespace grantui {
namespace {

using gx::detail::OpKind;
using testsupport::Drawn;

// All nine colours differ, OnAccent from Panel by one step a channel, so a check by colour tells
// the role: accent text cannot pass for panel white.
const Style kStyle{.Ink = gx::Color::rgb(0x102a43),
                   .Muted = gx::Color::rgb(0x637385),
                   .Line = gx::Color::rgb(0xdde5ec),
                   .Panel = gx::Color::rgb(0xffffff),
                   .Soft = gx::Color::rgb(0xf4f7fa),
                   .Accent = gx::Color::rgb(0x1096d7),
                   .OnAccent = gx::Color::rgb(0xfefefe),
                   .Warn = gx::Color::rgb(0xc97f09),
                   .Err = gx::Color::rgb(0xd03939)};

// Clickables are told apart by address: the tag is the pointer handed to the widget. The first
// area with it is returned, and nullopt means that the widget registered no input for that target,
// which several tests expect.
std::optional<gx::RectF> areaOf(gx::Harness& h, const void* tag) {
  for (const gx::HitArea& a : h.areas()) {
    if (a.tag == tag) return a.rect;
  }
  return std::nullopt;
}

std::vector<Drawn> textOps(gx::Harness& h) { return testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::Text); }

std::optional<Drawn> textOp(gx::Harness& h, const std::string& text) {
  for (const Drawn& d : textOps(h)) {
    if (d.text == text) return d;
  }
  return std::nullopt;
}

TEST(Levels, SelectedDisabledIconsAndClickAreas) {
  EXPECT_EQ(uiicon::accessLevelKind(0), 13);
  EXPECT_EQ(uiicon::accessLevelKind(1), 35);
  EXPECT_EQ(uiicon::accessLevelKind(2), 26);
  EXPECT_EQ(uiicon::accessLevelKind(3), uiicon::None);

  const Level levels[] = {{"Watch", "See only"}, {"Help", "Drive"}, {"Admin", "All"}, {"Extra", "More"}};
  gx::Clickable a, b, c, d;
  gx::Clickable* clicks[] = {&a, &b, &c};  // the fourth has no target
  // Shorter than the list of levels: cards past its end count as enabled, which the area of the
  // third card shows.
  const bool disabled[] = {false, true};
  gx::Harness h({.size = {824, 200}});
  gx::TextTheme th;
  h.frame([&](gx::Frame& f) {
    gx::Context ctx = f.context().withConstraints({{0, 0}, {824, 200}});
    kStyle.Levels(ctx, th, levels, 1, clicks, disabled);
  });
  const auto ops = testsupport::flatten(h.ops());
  // Four equal cards 8 dp apart: (824 − 24) / 4 = 200.
  EXPECT_EQ(areaOf(h, &a), gx::RectF(0, 0, 200, areaOf(h, &a)->max.y));
  EXPECT_FALSE(areaOf(h, &b)) << "a disabled level takes no clicks even with a target";
  EXPECT_EQ(areaOf(h, &c)->min.x, 416);
  EXPECT_EQ(h.areas().size(), 2u) << "the fourth has no target";

  // The selected (and disabled) second card: tinted fill and accent border, muted name.
  bool tinted = false, accentBorder = false;
  // The border is itself a filled round rect, drawn besides the tinted fill. The second card
  // starts at 200 + 8 = 208, so the window from 207 to 212 takes both its rects, while the other
  // cards start at 0, 416 and 624.
  for (const Drawn& o : ops) {
    if (o.kind != OpKind::FillRoundRect || o.rect.min.x < 207 || o.rect.min.x > 212) continue;
    tinted = tinted || o.color == blend(kStyle.Accent, kStyle.Panel, 0.14f);
    accentBorder = accentBorder || (o.color == kStyle.Accent && o.rect.min.x == 208);
  }
  EXPECT_TRUE(tinted);
  EXPECT_TRUE(accentBorder);
  EXPECT_EQ(textOp(h, "Help")->color, kStyle.Muted);
  // A disabled description goes halfway into the panel: 0x637385 with white gives 0xb1b9c2. The
  // name only drops from Ink to Muted, although the card is selected.
  EXPECT_EQ(textOp(h, "Drive")->color, blend(kStyle.Muted, kStyle.Panel, 0.5f));
  EXPECT_EQ(textOp(h, "Watch")->color, kStyle.Ink);
  EXPECT_EQ(textOp(h, "See only")->color, kStyle.Muted);

  // Icons are strokes in the top 18 dp of a card; the fourth card keeps the room and draws none.
  auto iconStrokes = [&](float left) {
    // A path belongs to the card that holds its first point; the empty check comes first because a
    // path with no segments has no point to read. The range is one card wide, so strokes of the
    // neighbours do not count.
    int n = 0;
    for (const Drawn& o : ops) {
      if ((o.kind == OpKind::StrokePath || o.kind == OpKind::FillPath) &&
          !o.path.empty() && o.path[0].p[0].x >= left && o.path[0].p[0].x < left + 200)
        ++n;
    }
    return n;
  };
  EXPECT_GT(iconStrokes(0), 0);
  EXPECT_EQ(iconStrokes(624), 0);
  EXPECT_EQ(textOp(h, "Extra")->rect.min.y, textOp(h, "Watch")->rect.min.y) << "the empty icon box keeps its 18 dp";
}

TEST(Switches, CellWidthsAtTheThreeColumnBoundary) {
  struct Case {
    int width, cell;
  };
  const Cap caps[] = {{.Key = "view", .Label = "See"}, {.Key = "control", .Label = "Drive"},
                      {.Key = "chat", .Label = "Chat"}, {.Key = "clip", .Label = "Clipboard"}};
  gx::Clickable t0, t1, t2, t3;
  gx::Clickable* clicks[] = {&t0, &t1, &t2, &t3};
  // The expected cells fit (width − 24) / 3: 600 gives 192 and 474 gives exactly 150. At 473 a
  // third would fall below 150, and a switch takes the whole line instead.
  for (const Case& c : {Case{600, 192}, Case{474, 150}, Case{473, 473}}) {
    SCOPED_TRACE(c.width);
    gx::Harness h({.size = {c.width, 400}});
    gx::TextTheme th;
    h.frame([&](gx::Frame& f) {
      gx::Context ctx = f.context().withConstraints({{0, 0}, {c.width, 400}});
      EXPECT_EQ(switchCellWidth(ctx, c.width), c.cell);
      kStyle.switches(ctx, th, caps, clicks, {});
    });
    const auto first = areaOf(h, &t0), second = areaOf(h, &t1), fourth = areaOf(h, &t3);
    ASSERT_TRUE(first && second && fourth);
    EXPECT_EQ(first->w(), c.cell);
    if (c.cell < c.width) {
      // The areas of a line leave no gap: the second begins one cell width in, at x = 192 or 150,
      // and the fourth wraps to the next line.
      EXPECT_EQ(second->min, gx::PointF(float(c.cell), first->min.y)) << "three a line";
      EXPECT_EQ(fourth->min.x, 0);
      EXPECT_EQ(fourth->min.y, first->max.y + 8) << "8 dp between lines";
    } else {
      EXPECT_EQ(second->min.x, 0) << "one a line";
    }
  }
}

TEST(Switches, FilesSummaryFolderRowHeavyDotAndLockedSwitch) {
  struct Case {
    bool filesOnFlag, pick, busy;
    std::string_view path;
    std::string summary;  // empty: none
    bool folderRow;
    std::string chooser;
  };
  // The summary needs the files switch on, and the folder row needs both that and Pick. The second
  // row, with a path and busy, reads "only share", made from the label and not from /srv/share.
  const Case cases[] = {
      {true, true, false, "", "all files", true, "Choose folder\u2026"},
      {true, true, true, "/srv/share", "only share", true, "Choosing\u2026"},
      {true, false, false, "", "all files", false, ""},
      {false, true, false, "", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary + "/" + std::to_string(c.pick));
    const Cap caps[] = {{.Key = "files", .Label = "Files", .On = c.filesOnFlag},
                        {.Key = "control", .Label = "Drive", .On = true, .Heavy = true, .Locked = true}};
    gx::Clickable filesBtn, driveBtn, all, pick;
    gx::Clickable* clicks[] = {&filesBtn, &driveBtn};
    const Folder folder{.Pick = c.pick, .Path = c.path, .Label = "share", .Busy = c.busy, .AllBtn = &all, .PickBtn = &pick};
    EXPECT_EQ(filesOn(caps), c.filesOnFlag);
    gx::Harness h({.size = {600, 400}});
    gx::TextTheme th;
    h.frame([&](gx::Frame& f) {
      gx::Context ctx = f.context().withConstraints({{0, 0}, {600, 400}});
      kStyle.switches(ctx, th, caps, clicks, folder);
    });
    if (c.summary.empty()) {
      EXPECT_FALSE(textOp(h, " \u00b7 "));
    } else {
      ASSERT_TRUE(textOp(h, c.summary));
      EXPECT_EQ(textOp(h, c.summary)->color, kStyle.Accent);
    }
    EXPECT_EQ(textOp(h, "Files:").has_value(), c.folderRow);
    if (c.folderRow) {
      ASSERT_TRUE(textOp(h, c.chooser));
      // The selected chip follows the path alone.
      const gx::Color everywhereInk = textOp(h, "Everywhere on this machine")->color;
      EXPECT_EQ(everywhereInk, c.path.empty() ? kStyle.OnAccent : kStyle.Ink);
      EXPECT_TRUE(areaOf(h, &all));
      EXPECT_TRUE(areaOf(h, &pick));
    }
    EXPECT_TRUE(areaOf(h, &filesBtn));
    EXPECT_FALSE(areaOf(h, &driveBtn)) << "a locked switch takes no clicks";
    // Only the control switch is Heavy, so one Warn dot is expected in each case, although that
    // switch is locked and whether or not files are on. Each matching op adds 1 to the count.
    int warnDots = 0;
    for (const Drawn& o : testsupport::flatten(h.ops())) warnDots += o.kind == OpKind::FillEllipse && o.color == kStyle.Warn;
    EXPECT_EQ(warnDots, 1);
  }
}

TEST(FineTune, HeaderChevronSummaryAndNote) {
  const Cap caps[] = {{.Key = "view", .Label = "See", .On = true}};
  gx::Clickable header, sw;
  gx::Clickable* clicks[] = {&sw};
  // A null header keeps the title, summary and note but takes away both the click area and the
  // chevron, so the section then has nothing to open it with.
  for (bool withHeader : {true, false}) {
    SCOPED_TRACE(withHeader);
    gx::Harness h({.size = {600, 400}});
    gx::TextTheme th;
    h.frame([&](gx::Frame& f) {
      gx::Context ctx = f.context().withConstraints({{0, 0}, {600, 400}});
      kStyle.FineTune(ctx, th, false, withHeader ? &header : nullptr, caps, clicks, {}, "They can watch.", "Custom");
    });
    EXPECT_TRUE(textOp(h, "FINE-TUNE"));
    EXPECT_EQ(textOp(h, "Custom")->color, kStyle.Accent);
    EXPECT_TRUE(textOp(h, "They can watch.")) << "the note shows while closed";
    EXPECT_FALSE(textOp(h, "See")) << "closed: no switches";
    EXPECT_EQ(areaOf(h, &header).has_value(), withHeader);
    int chevrons = 0;
    for (const Drawn& o : testsupport::flatten(h.ops())) chevrons += o.kind == OpKind::StrokePath;
    EXPECT_EQ(chevrons, withHeader ? 1 : 0);
  }
}

TEST(Lifespan, DividersStayOffTheSelectedSegment) {
  struct Case {
    int selected;
    std::vector<float> dividersAt;  // left edges of the segments with a divider
  };
  const Life lives[] = {{.Name = "Once", .Once = true}, {.Name = "A day", .Days = 1}, {.Name = "Week", .Days = 7},
                        {.Name = "Forever"}};
  // Segments are 400 / 4 = 100 wide, and segment i > 0 has a divider on its left edge unless i or
  // i − 1 is selected. With 1 selected the edges at 100 and 200 border it and only 300 stays; −1
  // and 4 select nothing, so all three stay. The first segment has one inner edge, so selecting it
  // drops only 100.
  const Case cases[] = {{1, {300}}, {-1, {100, 200, 300}}, {4, {100, 200, 300}}, {0, {200, 300}}, {3, {100, 200}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    gx::Harness h({.size = {400, 300}});
    gx::TextTheme th;
    h.frame([&](gx::Frame& f) {
      gx::Context ctx = f.context().withConstraints({{0, 0}, {400, 300}});
      // No click targets and no picker are given, so no stepper or calendar adds shapes of its own
      // to the ops searched below.
      kStyle.Lifespan(ctx, th, lives, c.selected, {}, 3, nullptr, "");
    });
    std::vector<float> at;
    for (const Drawn& o : testsupport::flatten(h.ops())) {
      // Width and colour single out the dividers. The comparison below is of ordered lists, so
      // they have to be drawn from left to right.
      if (o.kind == OpKind::FillRect && o.color == kStyle.Line && o.rect.w() == 1) at.push_back(o.rect.min.x);
    }
    EXPECT_EQ(at, c.dividersAt);
    if (c.selected >= 0 && c.selected < 4) {
      EXPECT_EQ(textOp(h, std::string(lives[c.selected].Name))->color, kStyle.OnAccent);
    }
    EXPECT_EQ(textOp(h, "Forever")->color, c.selected == 3 ? kStyle.OnAccent : kStyle.Muted);
  }
}

TEST(Lifespan, StepperDatePickerAndNote) {
  const Life lives[] = {{.Name = "Days", .Days = 7}, {.Name = "Until", .Days = 1, .Date = true}};
  gx::Clickable s0, s1, minus, plus, extra;
  uikit::DatePicker cal;
  cal.SetTime(std::chrono::system_clock::from_time_t(1772000000));
  struct Case {
    int selected;
    std::vector<gx::Clickable*> clicks;
    bool withPicker;
    bool stepper, picker;
  };
  // The first targets belong to the segments, one each, and the stepper takes the last two, so the
  // two targets of the second row leave it none. It shows for a valid selection unless that option
  // is dated and a picker is given, when the calendar takes its place. In the third row five
  // targets leave extra between both groups, unused.
  const Case cases[] = {
      {0, {&s0, &s1, &minus, &plus}, false, true, false},
      {0, {&s0, &s1}, false, false, false},                  // no stepper targets
      {0, {&s0, &s1, &extra, &minus, &plus}, false, true, false},  // the last two serve
      {1, {&s0, &s1, &minus, &plus}, true, false, true},
      {1, {&s0, &s1, &minus, &plus}, false, true, false},    // a dated option without a picker
      {-1, {&s0, &s1, &minus, &plus}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    gx::Harness h({.size = {500, 500}});
    gx::TextTheme th;
    h.frame([&](gx::Frame& f) {
      gx::Context ctx = f.context().withConstraints({{0, 0}, {500, 500}});
      // The 5 is what the stepper shows, whichever option is selected: its text is "5 days"
      // although the first option has 7.
      kStyle.Lifespan(ctx, th, lives, c.selected, c.clicks, 5, c.withPicker ? &cal : nullptr, "Ends by itself.");
    });
    EXPECT_EQ(textOp(h, "5 days").has_value(), c.stepper);
    EXPECT_EQ(areaOf(h, &plus).has_value(), c.stepper);
    EXPECT_EQ(areaOf(h, &cal.days[0]).has_value(), c.picker);
    EXPECT_FALSE(areaOf(h, &extra));
    EXPECT_TRUE(textOp(h, "Until\u2026")) << "a dated option's name ends in an ellipsis";
    EXPECT_EQ(textOp(h, "Ends by itself.")->color, kStyle.Muted);
  }
}

TEST(Stepper, DayTexts) {
  struct Case {
    int64_t days;
    const char* text;
  };
  // Of these only 1 takes the singular; 0 and the negative count get "days" too, with the sign
  // kept.
  for (const Case& c : {Case{1, "1 day"}, Case{0, "0 days"}, Case{2, "2 days"}, Case{-3, "-3 days"},
                        Case{365, "365 days"}}) {
    EXPECT_EQ(dayText(c.days), c.text);
  }
  EXPECT_EQ(itoa(0), "0");
  EXPECT_EQ(itoa(-42), "-42");
  gx::Clickable minus, plus;
  gx::Harness h({.size = {300, 100}});
  gx::TextTheme th;
  h.frame([&](gx::Frame& f) { kStyle.stepper(f.context(), th, &minus, &plus, 1); });
  ASSERT_TRUE(textOp(h, "1 day"));
  EXPECT_EQ(textOp(h, "1 day")->color, kStyle.Ink);
  // The button's sign is U+2212, whereas itoa writes a plain hyphen for a negative number, so the
  // two are different texts to search for.
  EXPECT_TRUE(textOp(h, "\u2212"));
  EXPECT_LT(areaOf(h, &minus)->max.x, textOp(h, "1 day")->rect.min.x);
  EXPECT_GT(areaOf(h, &plus)->min.x, textOp(h, "1 day")->rect.min.x);
}

}  // namespace
}  // namespace grantui
