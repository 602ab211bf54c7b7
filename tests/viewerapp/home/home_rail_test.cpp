// The navigation rail: the brand header with the quiet-log dot, the entries and their live
// subtitles, the selected look, the ringed mark and the brand mark's double click.
#include <algorithm>

#include "home_page_fixture.h"
#include "support/text_boxes.h"
#include "viewerapp/home/home_prefs.h"

namespace viewerapp::home_page_testing {
namespace {

using RailTest = HomePageTest;

TEST_F(RailTest, TheHeaderShowsTitleVersionAndTheQuietLogDot) {
  zvnHome& home = makeHome();
  frame();
  const auto title = textOp("ZVN Viewer");
  ASSERT_TRUE(title);
  EXPECT_FLOAT_EQ(title->f, drawnSize(gx::Weight::Bold, 19));
  EXPECT_EQ(title->color, toGx(homeColors.railText));
  const auto version = textOp("Zelvane   \u00b7   v3.0.35");
  ASSERT_TRUE(version);
  EXPECT_FLOAT_EQ(version->f, drawnSize(gx::Weight::Medium, 9));
  EXPECT_EQ(version->color, toGx(homeColors.railMuted));
  // Counts the dot by shape, colour and its width of 5, since other ellipses may be drawn in the
  // same frame.
  auto dots = [&] {
    int n = 0;
    for (const auto& d : drawn()) {
      n += d.kind == OpKind::FillEllipse && d.color == toGx(homeColors.railGold) && d.rect.w() == 5 ? 1 : 0;
    }
    return n;
  };
  // The zero here shows that nothing else matches the filter, so the later 1 can only be the dot.
  EXPECT_EQ(dots(), 0);
  // Taken before the dot appears, as the reference for how far the title moves.
  const float titleX = title->rect.min.x;
  quietOn_ = true;
  frame();
  EXPECT_EQ(dots(), 1) << "a 5 dp dot while the quiet log is on";
  EXPECT_FLOAT_EQ(textOp("ZVN Viewer")->rect.min.x, titleX + 10) << "5 dp gap and the 5 dp dot";
  auto mark = areaOf(&home.markBtn);
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->w(), 48) << "the 42 dp mark with 3 dp around it";
  EXPECT_EQ(mark->min, gx::PointF(17, 24));
}

TEST_F(RailTest, ADoubleClickOnTheMarkWithin500MsSwitchesTheQuietLog) {
  struct Case {
    std::chrono::milliseconds gap;
    int switches;
  };
  // The limit is inclusive: a gap of 500 ms still makes a double click, 501 ms makes two single
  // ones. A gap of 0 must work as well.
  for (const Case& c : {Case{500ms, 1}, Case{501ms, 0}, Case{0ms, 1}}) {
    SCOPED_TRACE(c.gap.count());
    // Each gap starts with a new home and the log off, so a click from the round before cannot
    // pair with the first one here.
    home_.reset();
    quietOn_ = false;
    quietSwitches_ = 0;
    zvnHome& home = makeHome();
    frame();
    clickOn(&home.markBtn);
    settle();
    harness().clock().advance(c.gap);
    clickOn(&home.markBtn);
    settle();
    EXPECT_EQ(quietSwitches_.load(), c.switches);
    // One switch from off leaves the log on; without a switch it stays off.
    EXPECT_EQ(quietOn_.load(), c.switches == 1);
  }
}

TEST_F(RailTest, EntriesAreDrawnOnlyWhenTheHostProgramWasFound) {
  for (bool found : {true, false}) {
    SCOPED_TRACE(found);
    home_.reset();
    // Set while no home exists, so that the home made next starts with this answer.
    hostFound_ = found;
    zvnHome& home = makeHome();
    frame();
    EXPECT_TRUE(shows("Connect"));
    EXPECT_EQ(shows("Share this device"), found);
    EXPECT_EQ(shows("Security, service, unattended access"), found);
    EXPECT_EQ(areaOf(&home.shareNav).has_value(), found);
    EXPECT_EQ(areaOf(&home.settingsNav).has_value(), found);
    EXPECT_FALSE(areaOf(&home.keysNav)) << "the Keys entry belongs to a build with the host inside";
    auto connect = areaOf(&home.connectNav);
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->min.x, 17);
    // From 17 to 221 the entry is 204 wide: 238 less an inset of 17 on both sides.
    EXPECT_EQ(connect->max.x, 238 - 17) << "the entry spans the rail inside its insets";
  }
}

TEST_F(RailTest, TheSelectedEntryIsYellowWithNavyInk) {
  zvnHome& home = makeHome();
  frame();
  clickOn(&home.settingsNav);
  // The click changes the selection; the new look is only in the operations of the frame drawn
  // after it.
  frame();
  // Finds an entry's background as the filled round rectangle whose bounds equal the entry's click
  // area. If several match, the last one drawn wins, as it does on screen. Without a match the
  // result is a default colour.
  auto fillAt = [&](gx::Tag tag) {
    auto area = areaOf(tag);
    gx::Color found{};
    for (const auto& d : drawn()) {
      if (d.kind == OpKind::FillRoundRect && area && d.rect == *area) found = d.color;
    }
    return found;
  };
  EXPECT_EQ(fillAt(&home.settingsNav), hex(0xffd300));
  // Entries that are not selected share one faint fill, the rail's text colour at alpha 12.
  EXPECT_EQ(fillAt(&home.connectNav), toGx(homeColors.railText).withAlpha(12));
  EXPECT_EQ(fillAt(&home.shareNav), toGx(homeColors.railText).withAlpha(12));
  const auto label = textOp("Settings");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->color, hex(0x0b2238));
  EXPECT_FLOAT_EQ(label->f, drawnSize(gx::Weight::SemiBold, 12));
  const auto other = textOp("Connect");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->color, toGx(homeColors.railMuted));
  // This is the Connect entry's subtitle, which stays in the muted look because Settings is
  // selected.
  const auto subtitle = textOp("No saved computers");
  ASSERT_TRUE(subtitle);
  EXPECT_EQ(subtitle->color, toGx(homeColors.railMuted).withAlpha(150));
  EXPECT_FLOAT_EQ(subtitle->f, drawnSize(gx::Weight::Medium, 9));
}

// A rail too short for the entries' summaries (the home in the smallest window) keeps their
// labels and draws no text over the footer; with room the summaries come back.
TEST_F(RailTest, AShortRailDropsTheSummariesRatherThanDrawOverTheFooter) {
  struct Case {
    gx::Point size;
    bool summaries;
  };
  // The first two sizes have the same width, so height alone decides: 380 is too short for the
  // summaries and 460 is enough.
  for (const Case& c : {Case{{680, 380}, false}, Case{{680, 460}, true}, Case{{1040, 680}, true}}) {
    SCOPED_TRACE(std::to_string(c.size.x) + "x" + std::to_string(c.size.y));
    home_.reset();
    // The harness goes along with the home, so each size starts from nothing and leaves no
    // operations of the previous size to be checked.
    harness_.reset();
    size_ = c.size;
    zvnHome& home = makeHome();
    frame();
    frame();
    EXPECT_TRUE(shows("Connect") && shows("Settings"));
    EXPECT_TRUE(areaOf(&home.settingsNav).has_value());
    EXPECT_EQ(shows("No saved computers"), c.summaries);
    EXPECT_EQ(shows("Security, service"), c.summaries);

    // The check covers the text of the whole window, not just the rail, so a clash on the page
    // beside it fails here too.
    if (const auto clash = testsupport::firstOverlap(testsupport::textBoxes(harness().ops()))) {
      ADD_FAILURE() << "\"" << clash->first.text << "\" and \"" << clash->second.text << "\" are drawn over each other";
    }
  }
}

// Puts the entries straight into a snapshot, past the limit of six that remember keeps, so a count
// such as 12 can be tried. The targets differ in their last number.
zvnFrameSnap snapWithRecents(size_t n) {
  zvnFrameSnap fs;
  for (size_t i = 0; i < n; ++i) fs.prefs.Recents.push_back(recentOf("10.0.0." + std::to_string(i)));
  return fs;
}

TEST(RailSummaries, ConnectCountsTheSavedComputers) {
  // The second argument is the number of chat messages already seen; -1 stands for a chat never
  // looked at and has no effect on this summary.
  EXPECT_EQ(railSummaries(snapWithRecents(0), -1).connect, "No saved computers");
  EXPECT_EQ(railSummaries(snapWithRecents(1), -1).connect, "1 saved computer");
  EXPECT_EQ(railSummaries(snapWithRecents(2), -1).connect, "2 saved computers");
  EXPECT_EQ(railSummaries(snapWithRecents(12), -1).connect, "12 saved computers");
}

TEST(RailSummaries, ShareTellsStateIdAndNewMessages) {
  struct Case {
    const char* what;
    std::function<void(zvnFrameSnap&)> set;
    // With six messages in the chat, 4 seen gives "2 new" and 6 seen gives no count. At -1 nothing
    // is counted as new, however many messages there are.
    int chatSeen;
    std::string want;
  };
  const std::string dot = "  \u00b7  ";
  const Case cases[] = {
      {"offline", [](zvnFrameSnap&) {}, -1, "Not sharing"},
      {"offline with the last ID", [](zvnFrameSnap& s) { s.host.ID = "123 456 7890"; }, -1,
       "Not sharing" + dot + "ID 123 456 7890"},
      {"starting", [](zvnFrameSnap& s) { s.starting = true; }, -1, "Starting\u2026"},
      {"verdict starting", [](zvnFrameSnap& s) { s.share.State = "starting"; }, -1, "Starting\u2026"},
      {"no viewer", [](zvnFrameSnap& s) { s.online = true; }, -1, "\u25cf Sharing"},
      {"one viewer", [](zvnFrameSnap& s) { s.online = true, s.host.Viewers = 1; }, -1,
       "\u25cf Sharing" + dot + "1 viewer"},
      {"three viewers and an ID",
       [](zvnFrameSnap& s) {
         // The parts follow a fixed order: state, viewers, ID. Ten digits are grouped 3-3-4, so
         // 9876543210 reads 987 654 3210, while the nine digits of the next case are left out
         // altogether.
         s.online = true;
         s.host.Viewers = 3;
         s.host.ID = "9876543210";
       },
       -1, "\u25cf Sharing" + dot + "3 viewers" + dot + "ID 987 654 3210"},
      {"an ID of nine digits", [](zvnFrameSnap& s) { s.online = true, s.host.ID = "987654321"; }, -1,
       "\u25cf Sharing"},
      {"verdict off wins",
       [](zvnFrameSnap& s) {
         // Online and two viewers would give a sharing line, but the "off" verdict replaces it
         // whole: its text follows the cross, and the viewer count disappears.
         s.online = true;
         s.host.Viewers = 2;
         s.share.State = "off";
         s.share.Text = "Sharing is switched off";
       },
       -1, "\u2715 Sharing is switched off"},
      {"two new messages", [](zvnFrameSnap& s) { s.chat.Messages.resize(6); }, 4, "Not sharing" + dot + "2 new"},
      {"chat never seen", [](zvnFrameSnap& s) { s.chat.Messages.resize(6); }, -1, "Not sharing"},
      {"all seen", [](zvnFrameSnap& s) { s.chat.Messages.resize(6); }, 6, "Not sharing"},
  };
  for (const Case& c : cases) {
    // A new snapshot for each case, so no field set by one carries over to the next.
    zvnFrameSnap fs;
    c.set(fs);
    EXPECT_EQ(railSummaries(fs, c.chatSeen).share, c.want) << c.what;
  }
}

TEST(RailSummaries, SettingsAndKeys) {
  zvnFrameSnap fs;
  EXPECT_EQ(railSummaries(fs, -1).settings, "Security, service, unattended access");
  fs.host.PinSet = true;
  EXPECT_EQ(railSummaries(fs, -1).settings, "Unattended PIN is set");

  // Both known flags are still false here. Until both lists have been read the summary says so,
  // rather than claim that nobody has access.
  EXPECT_EQ(railSummaries(fs, -1).keys, "Could not read the record");
  fs.grantsKnown = fs.pinsKnown = true;
  EXPECT_EQ(railSummaries(fs, -1).keys, "Nothing has standing access");
  fs.pins.push_back({});
  // Pins and grants both count as keys. This pin is not Wide, so the part about driving is left
  // out instead of showing a zero.
  EXPECT_EQ(railSummaries(fs, -1).keys, "1 key");
  fs.grants.push_back({});
  fs.grants.back().Wide = true;
  // One pin and one grant make 2 keys, and only the grant is Wide.
  EXPECT_EQ(railSummaries(fs, -1).keys, "2 keys  \u00b7  1 can drive");
  fs.pins.back().Wide = true;
  EXPECT_EQ(railSummaries(fs, -1).keys, "2 keys  \u00b7  2 can drive");
  // Both entries are still in their lists, but with one list unknown the total could be short, so
  // no number is shown.
  fs.pinsKnown = false;
  EXPECT_EQ(railSummaries(fs, -1).keys, "Could not read the record");
}

TEST_F(RailTest, TheShareSubtitleCountsNewMessagesOnlyAfterTheShareVisit) {
  zvnHome& home = makeHome();
  home.state->update([](zvnHomeFields& f) { f.chat.Messages.resize(2); });
  frame();
  EXPECT_TRUE(shows("Not sharing"));
  // The two messages are already there, but Share has not been opened, so they are not announced
  // as new.
  EXPECT_FALSE(shows(" new"));
  clickOn(&home.shareNav);
  frame();
  // Drawing the Share page records how many messages were there; later counts start from this
  // number.
  EXPECT_EQ(home.chatSeen, 2);
  // Share is left before the next messages arrive, so they come in while another page is open: 5
  // messages less the 2 seen gives 3 new.
  clickOn(&home.connectNav);
  home.state->update([](zvnHomeFields& f) { f.chat.Messages.resize(5); });
  frame();
  EXPECT_TRUE(shows("Not sharing  \u00b7  3 new"));
}

TEST_F(RailTest, TheMarkIsRingedWhileSomeoneIsServed) {
  zvnHome& home = makeHome();
  // Counts rounded outlines in the success colour, the ring around the mark.
  auto rings = [&] {
    int n = 0;
    for (const auto& d : drawn()) n += d.kind == OpKind::StrokeRoundRect && d.color == toGx(homeColors.railSuccess);
    return n;
  };
  home.state->update([](zvnHomeFields& f) { f.online = true; });
  frame();
  // Being online is not enough: with no viewers there is no ring.
  EXPECT_EQ(rings(), 0);
  home.state->update([](zvnHomeFields& f) { f.host.Viewers = 3; });
  frame();
  EXPECT_EQ(rings(), 1);
  // Viewers stays at 3, which shows that the ring needs both the online flag and a viewer.
  home.state->update([](zvnHomeFields& f) { f.online = false; });
  frame();
  EXPECT_EQ(rings(), 0) << "an offline host serves nobody";
}

}  // namespace
}  // namespace viewerapp::home_page_testing
