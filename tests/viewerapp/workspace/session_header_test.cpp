// The session header: the status block's title and subtitle in every state, the version notice
// and its panel, the status dot, the start-time chip, and which pieces show while linked or live.
#include "support/text_boxes.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/session_colors.h"
#include "viewerapp/session/nicknames.h"
#include "viewerapp/window/frame_snapshot.h"
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/session_header.h"

namespace viewerapp::testing_window {
namespace {

using gx::detail::OpKind;
using testing_support::KeyedPipe;

using SessionHeaderTest = WindowTest;

// The link flag is held both in the frame and in the session state inside it; both are set so that
// the two cannot disagree. Fields not set here keep their defaults, and the tests fill in what
// they need.
frameSnap snap(bool linked, connState state, std::string errMsg = {}) {
  frameSnap fs;
  fs.linked = linked;
  fs.s.linked = linked;
  fs.s.state = state;
  fs.s.errMsg = std::move(errMsg);
  return fs;
}

TEST_F(SessionHeaderTest, UnlinkedSubtitleIsTheStateOrTheError) {
  struct Case {
    connState state;
    std::string err;
    std::string want;
  };
  // An error shows its own message word for word and falls back to "connection error" when there
  // is none. The value 42 matches none of the states above it and must read as not connected.
  const Case cases[] = {
      {kStateNotConnected, "", "not connected"},
      {kStateConnecting, "", "connecting…"},
      {kStateWaitingConsent, "", "waiting for the user to accept…"},
      {kStateConnected, "", "connected"},
      {kStateDeclined, "", "declined by the user"},
      {kStateError, "", "connection error"},
      {kStateError, "10.0.0.5:9150 did not answer", "10.0.0.5:9150 did not answer"},
      {kStateEndedByPeer, "", "the other side ended this session"},
      {42, "", "not connected"},
  };
  for (const Case& c : cases) {
    // The nickname, path and path colour are all left empty here, so the title and the muted
    // colour are statusFor's own choices for a session that is not linked.
    const statusTexts t = statusFor(snap(false, c.state, c.err), "", "", {});
    EXPECT_EQ(t.title, "Remote session") << c.state;
    EXPECT_EQ(t.subtitle, c.want) << c.state;
    EXPECT_EQ(t.color, paletteColor(Role::MutedText)) << c.state;
    EXPECT_FALSE(t.update);
  }
}

TEST_F(SessionHeaderTest, LinkedSubtitleJoinsPlatformNameVersionKeyAndPath) {
  // Passed in as the colour of the path. Rows without an update must give it back unchanged; an
  // update replaces it with the warning colour.
  const gx::Color path = paletteColor(Role::MutedText);
  struct Case {
    std::string nick, remoteName, version, fingerprint;
    std::string title, subtitle;
    bool update;
    // Last in the struct and with a default, so that only the rows about a host that has not
    // described itself need to spell it out.
    std::string platform = "darwin";
  };
  // The viewer's own version is 3.0.35. Any other version is marked, newer as well as older, so
  // 4.0.0-beta gets UPDATE, while an empty one does not. The title is the nickname, then the
  // host's name, then a fixed text. The name moves to the subtitle only when the nickname differs
  // by more than letter case. A fingerprint adds "encrypted".
  const Case cases[] = {
      {"", "", "3.0.35", "ab-cd", "Remote session", "darwin · v3.0.35 · encrypted · relay", false},
      {"", "studio", "", "", "studio", "darwin · relay", false},
      {"Studio", "studio", "3.0.35", "", "Studio", "darwin · v3.0.35 · relay", false},  // same name: not repeated
      {"Front desk", "studio", "3.0.35", "ab", "Front desk", "studio · darwin · v3.0.35 · encrypted · relay", false},
      {"", "", "3.0.34", "ab", "Remote session", "darwin · v3.0.34 · encrypted · relay · UPDATE", true},
      {"", "", "4.0.0-beta", "", "Remote session", "darwin · v4.0.0-beta · relay · UPDATE", true},
      // Before the host has described itself: no separator stands at the start.
      {"", "", "", "ab", "Remote session", "encrypted · relay", false, ""},
      {"Front desk", "studio", "3.0.35", "", "Front desk", "studio · v3.0.35 · relay", false, ""},
  };
  for (const Case& c : cases) {
    frameSnap fs = snap(true, kStateConnected);
    fs.s.remotePlatform = c.platform;
    fs.s.remoteName = c.remoteName;
    fs.s.remoteVersion = c.version;
    fs.fingerprint = c.fingerprint;
    const statusTexts t = statusFor(fs, c.nick, "relay", path);
    EXPECT_EQ(t.title, c.title) << c.subtitle;
    EXPECT_EQ(t.subtitle, c.subtitle);
    EXPECT_EQ(t.update, c.update) << c.subtitle;
    EXPECT_EQ(t.color, c.update ? paletteColor(Role::Warning) : path) << c.subtitle;
  }
}

// The header's title is the session's nickname: the host's own first, else the one of the device
// ID the host reported, else the host's name.
TEST_F(SessionHeaderTest, TheTitleIsTheNicknameOfTheHostThenOfItsDeviceID) {
  struct Case {
    const char* hostNick;
    const char* idNick;
    const char* title;
  };
  // Each row takes away the source that won in the row before: first the host's nickname, then
  // that of the ID.
  const Case cases[] = {
      {"Front desk", "Lab", "Front desk"},
      {"", "Lab", "Lab"},
      {"", "", "studio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The store is shared by all three passes, so each one writes both entries. An empty nickname
    // must undo the one left by the previous pass, or "Front desk" would win again in the second
    // row.
    setNick(c.hostNick, {"10.0.0.5:9151"}, *store_);
    // The ID is stored with spaces while the host reports it below without them; the lookup has to
    // treat the two as the same ID.
    setNick(c.idNick, {"555 555 5555"}, *store_);
    KeyedPipe pipe;
    auto app = connected(pipe, "10.0.0.5", 9151);
    wire::Msg info = msg("hostinfo");
    info.Name = "studio";
    info.DeskID = "5555555555";
    info.Version = "3.0.35";
    app->onCtrl(info);
    auto view = makeUI();
    gx::Harness h({.size = {1100, 700}});
    frame(h, *view, *app);
    // In the last row the nickname itself is empty: "studio" comes from the host's name and is not
    // a nickname. The cast to a string makes this a comparison of text and not of pointers.
    EXPECT_EQ(app->nick(), std::string(c.title == std::string("studio") ? "" : c.title));
    bool titled = false;
    for (const auto& d : testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::Text))
      titled = titled || d.text == c.title;
    EXPECT_TRUE(titled) << testsupport::joinedText(testsupport::flatten(h.ops()));
  }
}

TEST_F(SessionHeaderTest, StartChipReadsTheSessionClockOrZeros) {
  // An unknown clock shows as zeros so that the chip is never blank; a known one passes through
  // untouched.
  EXPECT_EQ(startChipText(""), "00:00");
  EXPECT_EQ(startChipText("from 09:05"), "from 09:05");
}

TEST_F(SessionHeaderTest, UpdateNoticeOpensTheVersionPanelAndTheLog) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  wire::Msg info = msg("hostinfo");
  // One step behind the viewer's own 3.0.35, which is enough to bring up the notice.
  info.Version = "3.0.34";
  info.Platform = "windows";
  app->onCtrl(info);
  auto view = makeUI();
  gx::Harness h({.size = {1100, 700}});
  frame(h, *view, *app);
  const auto all = testsupport::flatten(h.ops());
  bool notice = false;
  for (const auto& d : testsupport::ofKind(all, OpKind::Text)) {
    // The text alone is not enough: the flag is set only if the line that carries the notice is
    // also in the warning colour.
    if (d.text.find(" · UPDATE") != std::string::npos) notice = d.color == paletteColor(Role::Warning);
  }
  EXPECT_TRUE(notice);

  gx::RectF block;
  for (const auto& area : h.areas()) {
    // A pointer area is tagged with the address of its button, so the status block is found
    // through the view's own member.
    if (area.tag == static_cast<gx::Tag>(&view->hostUpdBtn)) block = area.rect;
  }
  ASSERT_FALSE(block.empty());
  // Clicks just inside the block's corner, using its real area, so the whole block and not only
  // the word UPDATE has to react.
  h.click({block.min.x + 4, block.min.y + 4});
  frame(h, *view, *app);
  frame(h, *view, *app);
  // Stops the test before the optional is read, should the click not have opened the panel.
  ASSERT_TRUE(view->pendInfo.has_value());
  EXPECT_EQ(view->pendInfo->title, "This machine is on a different version");
  // Two paragraphs under the versions, an empty line between them.
  ASSERT_EQ(view->pendInfo->lines.size(), 4u);
  EXPECT_EQ(view->pendInfo->lines[0], "Here: v3.0.35   ·   there: v3.0.34.");
  EXPECT_EQ(view->pendInfo->lines[1],
            "A mismatched pair can look like a network fault: the picture stutters or a feature answers oddly, and "
            "nothing says why.");
  EXPECT_EQ(view->pendInfo->lines[2], "");
  EXPECT_TRUE(view->pendInfo->update);
  EXPECT_TRUE(view->showLog);  // shown once the notice is closed
}

TEST_F(SessionHeaderTest, DotChipsAndButtonsFollowTheSession) {
  auto view = makeUI();
  gx::Harness h({.size = {1100, 700}});
  auto dot = [&] {
    for (const auto& d : testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::FillEllipse)) {
      // The status dot is recognised only by its width of 7. Another ellipse of that width drawn
      // earlier would be taken for it, and a change of the dot's size has to be made here too.
      if (d.rect.w() == 7) return d.color;
    }
    // No dot gives a colour that none of the checks expects, so a missing dot fails and does not
    // pass unnoticed.
    return gx::kTransparent;
  };
  auto text = [&] { return testsupport::joinedText(testsupport::flatten(h.ops())); };

  // The same view and window serve first an idle app and then a connected one. Both helpers read
  // the last frame, so nothing from the earlier state may remain in the header.
  auto idle = makeApp();
  idle->setState(kStateError, "no route to host");
  frame(h, *view, *idle);
  EXPECT_EQ(dot(), paletteColor(Role::Error));
  EXPECT_NE(text().find("no route to host"), std::string::npos);
  EXPECT_EQ(text().find("Disconnect"), std::string::npos);
  // Leaving the error state must change both the dot and the subtitle, not just one of them.
  idle->setState(kStateNotConnected, "");
  frame(h, *view, *idle);
  EXPECT_EQ(dot(), paletteColor(Role::MutedText));
  EXPECT_NE(text().find("not connected"), std::string::npos);

  KeyedPipe pipe;
  auto app = connected(pipe);
  frame(h, *view, *app);
  EXPECT_EQ(dot(), paletteColor(Role::Success));
  const std::string live = text();
  EXPECT_NE(live.find("Disconnect"), std::string::npos);
  // The menu chip names the dock mode; this view's docks were left as they were created, and that
  // reads Auto.
  EXPECT_NE(live.find("Menu · Auto"), std::string::npos);
  // The start-time chip shows the session clock (or zeros while it is unknown).
  EXPECT_TRUE(live.find("from ") != std::string::npos || live.find("00:00") != std::string::npos);
}

// In a small window the live header keeps every chip and the title apart: no line of its text is
// drawn over another, whatever the host is called.
TEST_F(SessionHeaderTest, InASmallWindowNoTextOfTheHeaderIsDrawnOverAnother) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  wire::Msg info = msg("hostinfo");
  // A long name together with an old version gives both a wide title and a subtitle with the
  // UPDATE mark, which leaves the chips little room.
  info.Name = "accounting-desk-third-floor";
  info.Platform = "windows";
  info.Version = "3.0.34";
  app->onCtrl(info);
  auto view = makeUI();
  for (const gx::Point size : {gx::Point{640, 480}, gx::Point{680, 420}, gx::Point{900, 600}}) {
    // Each size gets a new window while the view is kept, so the layout must not hold on to the
    // widths of the size before.
    gx::Harness h({.size = size});
    frame(h, *view, *app);
    frame(h, *view, *app);
    const auto lines = testsupport::textBoxes(h.ops());
    // An empty header has no overlaps either; finding the Disconnect text shows that the live
    // header was really drawn.
    ASSERT_TRUE(textOp(drawnOps(h), "Disconnect")) << size.x << "x" << size.y;
    if (const auto clash = testsupport::firstOverlap(lines)) {
      ADD_FAILURE() << size.x << "x" << size.y << ": \"" << clash->first.text << "\" and \"" << clash->second.text
                    << "\" are drawn over each other";
    }
  }
}

TEST_F(SessionHeaderTest, AViewOnlySessionSaysSoInTheHeaderAndTheHint) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  view->menuDocks[kTabScreen] = kDockBar;  // the tab bar and its hint above the picture
  gx::Harness h({.size = {1200, 700}});
  // Matches the whole text, not a part of it, and returns a copy, so a result stays valid after
  // the next frame replaces the drawing.
  auto drawn = [&](std::string_view text) -> std::optional<testsupport::Drawn> {
    for (const auto& d : testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::Text)) {
      if (d.text == text) return d;
    }
    return std::nullopt;
  };
  // The row with control comes last, so the checks after the loop start from a session that has
  // it.
  const struct {
    bool control;
    std::string_view pill, other, hint;
    gx::Color ink;
  } cases[] = {
      {false, "VIEW ONLY", "CONTROL ON", "Screen · Watch only", chromeColor(4)},
      {true, "CONTROL ON", "VIEW ONLY", "Screen · Live control", paletteColor(Role::Success)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pill);
    // The role can change while the session is live: the next frame must swap the pill, its colour
    // and the hint together.
    wire::Msg role = msg("role");
    role.Control = c.control;
    app->onCtrl(role);
    frame(h, *view, *app);
    const auto pill = drawn(c.pill);
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->color, c.ink);
    EXPECT_FALSE(drawn(c.other));
    EXPECT_TRUE(drawn(c.hint));
  }

  // The pill opens the hand-over panel and closes it again.
  gx::RectF area;
  for (const auto& a : h.areas()) {
    if (a.tag == static_cast<gx::Tag>(&view->controlPillBtn)) area = a.rect;
  }
  ASSERT_FALSE(area.empty());
  h.click({area.min.x + 3, area.min.y + 3});
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_TRUE(view->pendHandover);
  // The second press goes to the button object directly, without a pointer position, and one frame
  // is enough to act on it.
  view->controlPillBtn.click();
  frame(h, *view, *app);
  EXPECT_FALSE(view->pendHandover);

  // Not live (the host asks for a PIN): no pill.
  app->onCtrl(consent("pin"));
  // The last role given still grants control, so the pill has to go because the session is no
  // longer live, not because the role changed.
  frame(h, *view, *app);
  EXPECT_FALSE(drawn("CONTROL ON"));
  EXPECT_FALSE(drawn("VIEW ONLY"));
}

}  // namespace
}  // namespace viewerapp::testing_window
