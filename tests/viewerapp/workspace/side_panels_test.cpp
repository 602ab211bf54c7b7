// The header's key chip, control pill and access chip with the access toast; the chat workspace
// and its full-screen panel; the hand-over panel; the tunnel form and routes; the drive card.
// The host end of an in-memory link receives what the tab sends; hand-over and tunnels are the
// session's real parts, the tunnels listening on loopback.
#include <thread>

#include "base/net/tcp.h"
#include "base/net/address.h"
#include "gx/text.h"
#include "uitext/uitext.h"
#include "viewerapp/workspace/chat_panel.h"
#include "viewerapp/workspace/drive_workspace.h"
#include "viewerapp/workspace/handover_panel.h"
#include "viewerapp/workspace/header_chips.h"
#include "viewerapp/workspace/tunnel_workspace.h"
#include "viewerapp/window/window_fixture.h"

namespace viewerapp::testing_window {
namespace {

using gx::detail::OpKind;
using testing_support::eventually;
using testing_support::HostInbox;
using testing_support::KeyedPipe;

constexpr gx::Color kYellow{255, 211, 0, 255};
constexpr gx::Color kNavy{11, 34, 56, 255};

class SidePanelsTest : public WindowTest {
 protected:
  static wire::Msg role(std::vector<std::string> caps, std::string access, std::string until = {},
                        std::string summary = {}) {
    wire::Msg out = msg("role");
    out.Control = true;
    out.Caps = std::move(caps);
    out.Access = std::move(access);
    out.Until = std::move(until);
    out.Summary = std::move(summary);
    return out;
  }
  static wire::Msg chat(std::string name, std::string text, bool fromHost = false, int64_t ts = 0) {
    wire::Msg out = msg("chat");
    out.Name = std::move(name);
    out.Text = std::move(text);
    out.FromHost = fromHost;
    out.Ts = ts;
    return out;
  }
};

// [SECTION] Access line and chips

TEST_F(SidePanelsTest, AccessToastTextTakesTheSentenceOrTheHostsLine) {
  AppSnapshot s;
  s.hostCaps = {"screen", "input"};
  EXPECT_EQ(accessToastText(s), "This session can see the screen and move the mouse and type.");
  s.accessUntil = "until 18:00";
  EXPECT_EQ(accessToastText(s), "This session can see the screen and move the mouse and type  ·  until 18:00");
  s.hostCaps.clear();
  s.accessLine = "Full access";
  EXPECT_EQ(accessToastText(s), "Full access  ·  until 18:00") << "a line without a final dot keeps all of it";
  s.accessLine.clear();
  EXPECT_EQ(accessToastText(s), "") << "no sentence: no toast, even with an end";
  EXPECT_EQ(accessChipText("Full", "until 18:00"), "Full · until 18:00");
  EXPECT_EQ(accessChipText("", "until 18:00"), "until 18:00");
  EXPECT_EQ(accessChipText("Full", ""), "Full");
}

TEST_F(SidePanelsTest, AccessReportRaisesOneToastAndTheChipRaisesItAgain) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  gx::Harness h({.size = {1400, 760}});
  frame(h, *view, *app);
  EXPECT_TRUE(view->receipt.toastText.empty());

  app->onCtrl(role({"screen"}, "granted", "", "View"));
  frame(h, *view, *app);
  EXPECT_EQ(view->receipt.toastText, "This session can see the screen.");
  const auto until = view->receipt.toastUntil;
  EXPECT_GT(until, base::SteadyTime{});
  view->receipt.toastText.clear();
  app->onCtrl(role({"screen"}, "granted", "", "View"));  // the same report again
  frame(h, *view, *app);
  EXPECT_TRUE(view->receipt.toastText.empty());

  // The chip: the summary on palette 5, and a click shows the toast again.
  EXPECT_EQ(fillBehind(h, "View"), paletteColor(Role::ControlFill));
  tap(h, *view, *app, &view->accessChipBtn);
  frame(h, *view, *app);
  EXPECT_EQ(view->receipt.toastText, "This session can see the screen.");
  h.move(mid(areaOf(h, &view->accessChipBtn)));
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_EQ(fillBehind(h, "View"), chromeColor(3).withAlpha(24));

  // Outside state 3 neither toast nor chip.
  view->receipt.toastText.clear();
  app->setState(kStateWaitingConsent, "");
  app->onCtrl(role({"input"}, "changed"));
  frame(h, *view, *app);
  EXPECT_TRUE(view->receipt.toastText.empty());
  EXPECT_FALSE(shows(h, "View"));
}

TEST_F(SidePanelsTest, KeyChipShowsAnOwnKeyAndOpensTheKeyDialog) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI("10.0.0.5", 9150);
  gx::Harness h({.size = {1400, 760}});
  frame(h, *view, *app);
  const auto keyFill = [&] {
    const auto all = drawnOps(h);
    return fillUnder(all, all.size(), mid(areaOf(h, &view->keyBtn)));
  };
  EXPECT_EQ(keyFill(), paletteColor(Role::ControlFill));
  app->saveE2EKeyForHost("10.0.0.5", "");  // an empty stored key is none
  frame(h, *view, *app);
  EXPECT_EQ(keyFill(), paletteColor(Role::ControlFill));
  app->saveE2EKeyForHost("10.0.0.5", "our-own-key");
  frame(h, *view, *app);
  EXPECT_EQ(keyFill(), kYellow);
  bool navyKey = false;
  for (const auto& d : drawnOps(h)) navyKey = navyKey || (d.kind == OpKind::StrokePath && d.color == kNavy);
  EXPECT_TRUE(navyKey);
  tap(h, *view, *app, &view->keyBtn);
  EXPECT_TRUE(view->pendKey);
}

TEST_F(SidePanelsTest, ControlPillCountsOthersAndShowsARequest) {
  KeyedPipe pipe;
  auto app = connectedWithSide(pipe);
  auto view = makeUI();
  gx::Harness h({.size = {1400, 760}});
  frame(h, *view, *app);
  EXPECT_EQ(textOp(drawnOps(h), "CONTROL ON")->second.color, paletteColor(Role::Success));
  EXPECT_FALSE(shows(h, "+3"));
  const float bare = areaOf(h, &view->controlPillBtn).w();

  wire::Msg list = msg("viewer-list");
  list.Viewers = {{.ID = 1, .Name = "me", .Control = true, .Self = true},
                  {.ID = 2, .Name = "Ann"}, {.ID = 3, .Name = "Bo"}, {.ID = 4, .Name = "Cy"}};
  app->onCtrl(list);
  frame(h, *view, *app);
  ASSERT_TRUE(shows(h, "+3"));
  EXPECT_EQ(fillBehind(h, "+3"), kYellow);
  EXPECT_GT(areaOf(h, &view->controlPillBtn).w(), bare) << "the badge and its gap take room only when shown";

  // A waiting request tints the pill; the pointer over it wins. (The request also opens the
  // hand-over panel over the window: the pill alone is drawn here.)
  wire::Msg ask = msg("control-request");
  ask.From = 2;
  ask.Name = "Ann";
  app->onCtrl(ask);
  gx::Harness alone({.size = {400, 100}});
  auto pill = [&](gx::Frame& f) { zvnControlPill(*view, *app, true, f.context()); };
  alone.frame(pill);
  EXPECT_EQ(fillBehind(alone, "CONTROL ON"), kYellow.withAlpha(42));
  alone.move(mid(areaOf(alone, &view->controlPillBtn)));
  alone.frame(pill);
  alone.frame(pill);
  EXPECT_EQ(fillBehind(alone, "CONTROL ON"), chromeColor(3).withAlpha(26)) << "hover beats the request";
}

// [SECTION] Chat

TEST_F(SidePanelsTest, ChatRowsTellSendersApartAndTimesAreLocal) {
  chatLine host{.from = "Desk", .text = "hi", .fromHost = true};
  chatLine self{.from = "me", .text = "yo", .self = true};
  chatLine other{.from = "Ann", .text = "hey"};
  EXPECT_EQ(chatSenderOf(host).text, "Desk (host)");
  EXPECT_EQ(chatSenderOf(host).role, int(Role::Success));
  EXPECT_EQ(chatSenderOf(self).text, "me (you)");
  EXPECT_EQ(chatSenderOf(self).role, int(Role::Accent));
  EXPECT_EQ(chatSenderOf(other).text, "Ann");
  EXPECT_EQ(chatSenderOf(other).role, int(Role::Text));
  EXPECT_EQ(chatTimeText(0), "");
  EXPECT_EQ(chatTimeText(-5), "");
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 2;
  local.tm_hour = 14;
  local.tm_min = 5;
  local.tm_isdst = -1;
  EXPECT_EQ(chatTimeText(int64_t(std::mktime(&local))), "14:05");

  gx::Harness h({.size = {1500, 700}});
  h.frame([&](gx::Frame& f) {
    gx::Context& ctx = f.context();
    EXPECT_EQ(fsChatColumnWidth(700, ctx), 320);
    EXPECT_EQ(fsChatColumnWidth(1500, ctx), 470);
    EXPECT_EQ(fsChatColumnWidth(300, ctx), 300);
  });
}

TEST_F(SidePanelsTest, ChatSendsTrimmedTextOnlyWithSomethingToSay) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = connected(pipe);
  auto view = makeUI();
  view->tab = kTabChat;
  view->railFolded = true;  // the chat in the stage
  gx::Harness h({.size = {1200, 760}});
  frame(h, *view, *app);
  EXPECT_TRUE(shows(h, "No messages yet"));
  EXPECT_TRUE(shows(h, "YOU · LEFT")) << "the band while the rail is folded";

  ASSERT_TRUE(h.clickOn(&view->chat->editor.frame));
  for (int i = 0; i < 3; ++i) frame(h, *view, *app);  // press, release, then the field takes the focus
  h.type("   ");
  h.key(gx::Key::Enter);
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_EQ(view->chat->editor.editor.text(), "   ") << "spaces alone stay and send nothing";
  view->chat->editor.editor.setText("  hello there ");
  h.key(gx::Key::Enter);
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_EQ(view->chat->editor.editor.text(), "");
  const auto sent = awaitSent(inbox, 1);
  ASSERT_EQ(sent.size(), 1u);
  const base::Json got = json(sent[0]);
  EXPECT_EQ(got["kind"].get<std::string>(), "chat");
  EXPECT_EQ(got["text"].get<std::string>(), "hello there");

  // The host's lines: the list replaces the empty state.
  app->onCtrl(chat("Desk", "hi", true));
  frame(h, *view, *app);
  EXPECT_FALSE(shows(h, "No messages yet"));
  EXPECT_EQ(textOp(drawnOps(h), "Desk (host)")->second.color, paletteColor(Role::Success));

  // The open rail gets the one-line caption instead of the band.
  view->railFolded = false;
  frame(h, *view, *app);
  EXPECT_TRUE(shows(h, "Messages disappear with this session."));
  EXPECT_FALSE(shows(h, "YOU · LEFT"));
}

TEST_F(SidePanelsTest, ChatWithoutALinkEmptiesTheFieldAndKeepsTheCount) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = connected(pipe);
  app->onCtrl(chat("Desk", "one", true));
  auto view = makeUI();
  view->tab = kTabChat;
  gx::Harness h({.size = {1200, 760}});
  app->disconnect();
  const size_t before = sentJson(inbox).size();
  view->chat->editor.editor.setText("anyone?");
  view->chat->sendBtn.click();
  frame(h, *view, *app);
  EXPECT_EQ(view->chat->editor.editor.text(), "");
  EXPECT_EQ(app->snapshot().chatUnread, 1) << "unread is cleared only with a link";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(sentJson(inbox).size(), before);
}

TEST_F(SidePanelsTest, FullScreenChatPanelSitsAtTheRightOverThePicture) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  app->onCtrl(chat("Desk", "hello", true));
  auto view = makeUI();
  view->isFullscreen = true;
  view->fsChatOpen = true;
  gx::Harness h({.size = {1500, 800}});
  frame(h, *view, *app);
  const auto all = drawnOps(h);
  bool panel = false;
  for (const auto& d : testsupport::ofKind(all, OpKind::FillRoundRect)) {
    if (d.color == gx::Color{18, 20, 27, 242}) {
      panel = true;
      EXPECT_EQ(d.rect, gx::RectF(1500 - 470 + 12, 12, 1500 - 12, 800 - 12));
    }
  }
  EXPECT_TRUE(panel);
  EXPECT_TRUE(shows(h, "Desk (host)"));
  EXPECT_EQ(app->snapshot().chatUnread, 0) << "the open panel reads the lines";
  tap(h, *view, *app, &view->fsChatCloseBtn);
  EXPECT_FALSE(view->fsChatOpen);
}

// As many lines as the chat keeps, each as long as it keeps one (a host may send no less), in the
// Chat workspace and in the full-screen panel: a frame draws no more of their text than the list
// shows, at the end and scrolled up through the last lines, and wraps a line only when it comes
// into view (a frame with nothing new wraps nothing). Both ends of a line show when scrolled to.
TEST_F(SidePanelsTest, AChatOfThreeHundredLongLinesDrawsOnlyWhatIsOnScreen) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  for (size_t i = 0; i < kChatLines; ++i) {
    std::string text = "START" + std::to_string(i) + " ";
    while (text.size() < kMaxChatTextBytes - 16) text += "word" + std::to_string(text.size() % 97) + " ";
    text += "END" + std::to_string(i);
    app->onCtrl(chat("Desk", text, true));
  }
  const std::string lastStart = "START" + std::to_string(kChatLines - 1);
  const std::string lastEnd = "END" + std::to_string(kChatLines - 1);
  const std::string beforeEnd = "END" + std::to_string(kChatLines - 2);
  // Far less than one line's 64 KiB: what a 760 px window can show of text, and its own words.
  constexpr size_t kOnScreenBytes = 16 * 1024;
  for (const bool fullScreen : {false, true}) {
    SCOPED_TRACE(fullScreen ? "the full-screen panel" : "the Chat workspace");
    auto view = makeUI();
    view->tab = fullScreen ? kTabScreen : kTabChat;
    view->railFolded = true;
    view->isFullscreen = view->fsChatOpen = fullScreen;
    gx::Harness h({.size = {1200, 760}});
    const gx::TextCache& cache = h.core().textCache();
    struct drawnFrame {
      size_t textBytes = 0;
      uint64_t wrapped = 0;
      std::string text;
    };
    const auto draw = [&] {
      const uint64_t before = cache.wrapped();
      frame(h, *view, *app);
      drawnFrame out{.wrapped = cache.wrapped() - before};
      for (const auto& op : testsupport::ofKind(drawnOps(h), OpKind::Text)) {
        out.textBytes += op.text.size();
        out.text += op.text + "\n";
      }
      return out;
    };
    draw();
    draw();
    drawnFrame still = draw();
    EXPECT_LE(still.textBytes, kOnScreenBytes);
    EXPECT_EQ(still.wrapped, 0u) << "nothing new: nothing wrapped again";
    EXPECT_NE(still.text.find(lastEnd), std::string::npos) << "the newest line's end is in view";

    const gx::RectF list = areaOf(h, &view->chat->list.list);
    ASSERT_FALSE(list.empty());
    bool sawStart = false, sawBefore = false;
    for (int i = 0; i < 120 && !sawBefore; ++i) {
      h.scroll(mid(list), {0, -float(list.h()) / 2});  // half a view at a time: nothing is skipped
      const drawnFrame scrolled = draw();
      EXPECT_LE(scrolled.textBytes, kOnScreenBytes) << "scrolled " << i + 1 << " times";
      EXPECT_LE(scrolled.wrapped, 3u) << "only lines coming into view are wrapped";
      sawStart = sawStart || scrolled.text.find(lastStart) != std::string::npos;
      sawBefore = scrolled.text.find(beforeEnd) != std::string::npos;
    }
    EXPECT_TRUE(sawStart) << "the newest line's beginning showed on the way up";
    EXPECT_TRUE(sawBefore) << "and then the end of the line before it";
  }
}

// [SECTION] Hand-over

TEST_F(SidePanelsTest, ViewerRowsNameTheTimeSinceJoining) {
  const base::WallTime now = base::WallTime(std::chrono::seconds(1'000'000));
  EXPECT_EQ(viewerRowText({.Name = "Ann", .Since = 1'000'000 - 90}, now), "Ann  ·  1m0s");
  EXPECT_EQ(viewerRowText({.Name = "Bo", .Since = 1'000'000 - 3900, .Self = true}, now), "Bo  (you)  ·  1h5m0s");
  EXPECT_EQ(viewerRowText({.Name = "Cy", .Since = 1'000'000 - 30}, now), "Cy  ·  0s");
  EXPECT_EQ(viewerRowText({.Name = "Di"}, now), "Di");
}

TEST_F(SidePanelsTest, HandOverPanelAsksOnceAndARequestKeepsItOpen) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = connectedWithSide(pipe);
  auto view = makeUI();
  gx::Harness h({.size = {1200, 800}});
  view->pendHandover = true;
  frame(h, *view, *app);
  EXPECT_TRUE(shows(h, "Only you. The host has reported no other viewer."));
  EXPECT_FALSE(h.pointOn(&view->hoAskBtn));

  wire::Msg list = msg("viewer-list");
  list.Viewers = {{.ID = 1, .Name = "me", .Self = true}, {.ID = 2, .Name = "Ann", .Control = true}};
  app->onCtrl(list);
  frame(h, *view, *app);
  EXPECT_TRUE(shows(h, "has control"));
  EXPECT_TRUE(shows(h, "watching"));
  tap(h, *view, *app, &view->hoAskBtn);  // an empty reason
  frame(h, *view, *app);
  EXPECT_TRUE(shows(h, "Asked — waiting for an answer…"));
  EXPECT_FALSE(h.pointOn(&view->hoAskBtn));
  view->hoAskBtn.click();  // a second request finds one pending: nothing is sent
  frame(h, *view, *app);
  const auto sent = awaitSent(inbox, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(sentJson(inbox).size(), 1u);
  EXPECT_EQ(json(sent[0]), json(R"({"kind":"control-request"})"));

  // Another viewer's request forces the panel open, in full screen too; Close and the backdrop
  // do not get rid of it; Keep control answers.
  view->pendHandover = false;
  view->isFullscreen = true;
  wire::Msg ask = msg("control-request");
  ask.From = 2;
  ask.Name = "Ann";
  app->onCtrl(ask);
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_TRUE(view->pendHandover);
  EXPECT_TRUE(shows(h, "Ann is asking for control"));
  EXPECT_TRUE(shows(h, "no reason given"));
  tap(h, *view, *app, &view->handoverCloseBtn);
  frame(h, *view, *app);
  EXPECT_TRUE(view->pendHandover);
  view->modalScrim.click();
  frame(h, *view, *app);
  EXPECT_TRUE(view->pendHandover);
  tap(h, *view, *app, &view->hoRefuseBtn);
  const auto answered = awaitSent(inbox, 2);
  ASSERT_EQ(answered.size(), 2u);
  EXPECT_EQ(json(answered[1]), json(R"({"kind":"control-response","answer":"refuse","from":2})"));
  frame(h, *view, *app);
  EXPECT_FALSE(shows(h, "Ann is asking for control"));
  view->modalScrim.click();
  frame(h, *view, *app);
  EXPECT_FALSE(view->pendHandover) << "with no request waiting the backdrop closes it";
}

// A viewer that gave up and left is let go by the host: its session ends, and the hand-over panel,
// which belongs to that session, goes with it instead of staying over the ended session. So does
// a panel open when the link simply ends.
TEST_F(SidePanelsTest, TheHandOverPanelClosesWithTheSessionItBelongsTo) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "after giving up and leaving" : "open when the link ends");
    KeyedPipe pipe;
    HostInbox inbox(pipe);
    auto app = connectedWithSide(pipe);
    auto view = makeUI();
    gx::Harness h({.size = {1200, 800}});
    wire::Msg list = msg("viewer-list");
    list.Viewers = {{.ID = 1, .Name = "me", .Control = true, .Self = true}, {.ID = 2, .Name = "Ann"}};
    app->onCtrl(list);
    view->pendHandover = true;
    if (answered) {
      wire::Msg ask = msg("control-request");
      ask.From = 2;
      ask.Name = "Ann";
      app->onCtrl(ask);
      frame(h, *view, *app);
      tap(h, *view, *app, &view->hoLeaveBtn);
      const auto sent = awaitSent(inbox, 1);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(json(sent[0]), json(R"({"kind":"control-response","answer":"leave","from":2})"));
    }
    frame(h, *view, *app);
    ASSERT_TRUE(view->pendHandover);
    ASSERT_TRUE(shows(h, "Who is on this machine"));

    (void)pipe.hostEnd->Close();  // the host lets this viewer go
    EXPECT_TRUE(eventually([&] {
      frame(h, *view, *app);
      return !view->pendHandover;
    }));
    frame(h, *view, *app);
    EXPECT_FALSE(shows(h, "Who is on this machine")) << testsupport::joinedText(drawnOps(h));
  }
}

TEST_F(SidePanelsTest, HandOverLinesKeepTheLastFifty) {
  KeyedPipe pipe;
  auto app = connectedWithSide(pipe);
  auto view = makeUI();
  view->pendHandover = true;
  gx::Harness h({.size = {1200, 4000}});
  for (int i = 1; i <= 51; ++i) {
    wire::Msg line = msg("viewer-message");
    line.Name = "Ann";
    line.Text = "line " + std::to_string(i);
    app->onCtrl(line);
  }
  frame(h, *view, *app);
  EXPECT_TRUE(shows(h, "BETWEEN VIEWERS"));
  EXPECT_FALSE(shows(h, "Ann: line 1"));
  EXPECT_TRUE(shows(h, "Ann: line 2"));
  EXPECT_TRUE(shows(h, "Ann: line 51"));
}

// A hundred viewers (as many as the session keeps) and fifty lines do not fit a 1536×864 tab: the
// viewer list and the lines scroll inside the panel, and the answers to a request and "Close"
// stay inside the window with no row drawn over them.
TEST_F(SidePanelsTest, AHundredViewersScrollInsideThePanelAndTheAnswersStayOnScreen) {
  KeyedPipe pipe;
  auto app = connectedWithSide(pipe);
  auto view = makeUI();
  const gx::RectF window(0, 0, 1536, 864);
  gx::Harness h({.size = {1536, 864}});
  wire::Msg list = msg("viewer-list");
  list.Viewers.push_back({.ID = 1, .Name = "Viewer 1", .Control = true, .Self = true});
  for (uint64_t i = 2; i <= 100; ++i) list.Viewers.push_back({.ID = i, .Name = "Viewer " + std::to_string(i)});
  app->onCtrl(list);
  for (int i = 1; i <= 50; ++i) {
    wire::Msg line = msg("viewer-message");
    line.Name = "Ann";
    line.Text = "line " + std::to_string(i);
    app->onCtrl(line);
  }
  wire::Msg ask = msg("control-request");
  ask.From = 2;
  ask.Name = "Viewer 2";
  app->onCtrl(ask);
  frame(h, *view, *app);
  frame(h, *view, *app);
  ASSERT_TRUE(view->pendHandover);

  const auto check = [&](const std::string& when) {
    SCOPED_TRACE(when);
    float answersTop = window.max.y;
    for (gx::Clickable* button : {&view->hoRefuseBtn, &view->hoWatchBtn, &view->hoLeaveBtn, &view->handoverCloseBtn}) {
      const gx::RectF r = areaOf(h, button);
      ASSERT_FALSE(r.empty()) << "every answer and Close is drawn";
      EXPECT_TRUE(window.contains(r.min) && window.contains(r.max - gx::PointF{1, 1})) << r.min.y << ".." << r.max.y;
      if (button != &view->handoverCloseBtn) answersTop = std::min(answersTop, r.min.y);
    }
    EXPECT_TRUE(shows(h, "Give up and leave"));
    int rows = 0;
    for (const auto& d : testsupport::ofKind(drawnOps(h), OpKind::Text)) {
      if (!d.text.starts_with("Viewer ") || d.text.ends_with("asking for control")) continue;
      ++rows;
      EXPECT_LE(d.rect.min.y + d.f, answersTop) << d.text << " is drawn over the answers";
    }
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 100) << "the list shows some rows and scrolls to the others";
  };
  check("at the top of the list");
  EXPECT_FALSE(shows(h, "Viewer 100"));
  EXPECT_TRUE(shows(h, "Ann: line 50")) << "the newest line between viewers is in view";

  // The wheel over the list brings its last row in.
  const auto first = textOp(drawnOps(h), "Viewer 1  (you)");
  ASSERT_TRUE(first);
  const gx::PointF over = first->second.rect.min + gx::PointF{4, 4};
  for (int i = 0; i < 60 && !shows(h, "Viewer 100"); ++i) {
    h.scroll(over, {0, 400});
    frame(h, *view, *app);
  }
  EXPECT_TRUE(shows(h, "Viewer 100"));
  check("scrolled to the end");
}

// The panel closes by "Close", a second click on the pill (which lies under the backdrop) or a
// click on the backdrop, and only while no request waits; a click on an empty gap of the panel
// itself (between the lines and the message field) never closes it.
TEST_F(SidePanelsTest, TheHandOverPanelClosesOnlyAsItShould) {
  enum class way { Close, Pill, Backdrop, Gap };
  struct Case {
    const char* name;
    way by;
    bool closes;  // with no request waiting; with one, nothing closes it
  };
  const Case cases[] = {
      {"Close", way::Close, true},
      {"the pill", way::Pill, true},
      {"the backdrop", way::Backdrop, true},
      {"a gap inside the panel", way::Gap, false},
  };
  for (const bool requested : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (requested ? ", a request waiting" : ""));
      KeyedPipe pipe;
      auto app = connectedWithSide(pipe);
      auto view = makeUI();
      gx::Harness h({.size = {1400, 860}});
      wire::Msg list = msg("viewer-list");
      list.Viewers = {{.ID = 1, .Name = "me", .Control = true, .Self = true}, {.ID = 2, .Name = "Ann"}};
      app->onCtrl(list);
      wire::Msg line = msg("viewer-message");
      line.Name = "Ann";
      line.Text = "hello";
      app->onCtrl(line);
      if (requested) {
        wire::Msg ask = msg("control-request");
        ask.From = 2;
        ask.Name = "Ann";
        app->onCtrl(ask);
      }
      frame(h, *view, *app);
      if (!requested) tap(h, *view, *app, &view->controlPillBtn);  // the pill opens it; a request already has
      frame(h, *view, *app);
      ASSERT_TRUE(view->pendHandover);
      ASSERT_TRUE(shows(h, "Who is on this machine"));

      const auto all = drawnOps(h);
      const gx::RectF field = areaOf(h, view->hoMsgEd.editor.tag());
      const auto said = textOp(all, "Ann: hello");
      ASSERT_FALSE(field.empty());
      ASSERT_TRUE(said);
      switch (c.by) {
        case way::Close: h.click(mid(areaOf(h, &view->handoverCloseBtn))); break;
        case way::Pill: h.click(mid(areaOf(h, &view->controlPillBtn))); break;
        case way::Backdrop: h.click({6, 854}); break;
        case way::Gap: h.click({mid(field).x, (said->second.rect.min.y + said->second.f + field.min.y) / 2}); break;
      }
      frame(h, *view, *app);  // the press
      frame(h, *view, *app);  // the release: the click (a waiting request shows the panel again from the next)
      frame(h, *view, *app);
      EXPECT_EQ(view->pendHandover, requested || !c.closes);
      EXPECT_EQ(shows(h, "Who is on this machine"), requested || !c.closes);
      if (requested) {
        EXPECT_TRUE(shows(h, "Ann is asking for control"));
      }
    }
  }
}

// [SECTION] Tunnels

TEST_F(SidePanelsTest, TunnelFormRefusesWithTheSessionsWords) {
  KeyedPipe pipe;
  auto app = connectedWithSide(pipe);
  auto view = makeUI();
  // A port another program holds.
  auto held = base::net::TcpListener::listen(*base::net::Address::parseIp("127.0.0.1", 0));
  ASSERT_TRUE(held) << held.error().text();
  const int heldPort = (*held)->localAddress().port();
  struct Case {
    std::string port, target, err;
  };
  const std::vector<Case> cases = {
      {"80a", "5432", "Local port must be a number (e.g. 13389)."},
      {"", "5432", "Local port must be a number (e.g. 13389)."},
      {"0", "5432", "local port must be 1..65535"},
      {"70000", "5432", "local port must be 1..65535"},
      {std::to_string(heldPort), "5432", "cannot open local port " + std::to_string(heldPort) + ": "},
  };
  for (const Case& c : cases) {
    view->tunnelForm->localEd.editor.setText(c.port);
    view->tunnelForm->targetEd.editor.setText(c.target);
    addTunnelFromInputs(*view, *app);
    EXPECT_EQ(view->tunnelForm->error.substr(0, c.err.size()), c.err) << c.port;
    EXPECT_EQ(view->tunnelForm->targetEd.editor.text(), c.target) << "a refusal keeps both fields";
  }
  int port = 0;
  {
    auto free = base::net::TcpListener::listen(*base::net::Address::parseIp("127.0.0.1", 0));
    ASSERT_TRUE(free);
    port = (*free)->localAddress().port();
  }
  const std::string spaced = " " + std::to_string(port) + " ";
  view->tunnelForm->localEd.editor.setText(spaced);
  view->tunnelForm->targetEd.editor.setText("5432");
  addTunnelFromInputs(*view, *app);
  EXPECT_EQ(view->tunnelForm->error, "");
  EXPECT_EQ(view->tunnelForm->targetEd.editor.text(), "");
  EXPECT_EQ(view->tunnelForm->localEd.editor.text(), spaced) << "the port stays";
  view->tunnelForm->targetEd.editor.setText("5433");
  addTunnelFromInputs(*view, *app);
  EXPECT_EQ(view->tunnelForm->error, "local port " + std::to_string(port) + " is already used by a tunnel");

  view->tab = kTabTunnel;
  view->railFolded = true;
  gx::Harness h({.size = {1200, 760}});
  frame(h, *view, *app);
  EXPECT_TRUE(shows(h, "→  127.0.0.1:5432"));
  EXPECT_TRUE(shows(h, "1 OPEN"));
  EXPECT_TRUE(shows(h, "localhost:" + std::to_string(port)));
  tap(h, *view, *app, &view->tunnelForm->closeBtns[0]);
  EXPECT_TRUE(eventually([&] { return app->tunnelSnapshot().empty(); }));
  frame(h, *view, *app);
  EXPECT_TRUE(shows(h, "No private routes open"));
  EXPECT_FALSE(view->tunnelForm->error.empty()) << "closing a route keeps the error line";
}

TEST_F(SidePanelsTest, TunnelFormStacksBelow690Dp) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  struct Case {
    int inner;
    bool sideBySide;
  };
  // The card's inner width is the workspace width less the card's 16 dp inset each side.
  for (const Case& c : {Case{689, false}, Case{690, true}}) {
    gx::Harness h({.size = {c.inner + 32, 700}});
    h.frame([&](gx::Frame& f) { zvnTunnelWorkspace(*view, *app, f.context()); });
    const gx::RectF add = areaOf(h, &view->tunnelForm->addBtn);
    const auto title = textOp(drawnOps(h), "OPEN A PRIVATE ROUTE");
    ASSERT_TRUE(title);
    ASSERT_FALSE(add.empty());
    EXPECT_EQ(add.min.y < title->second.rect.min.y + 40, c.sideBySide) << c.inner;
    if (c.sideBySide) {
      const gx::RectF local = areaOf(h, &view->tunnelForm->localEd.frame);
      EXPECT_NEAR(add.max.x - local.min.x, 430, 1);
    }
  }
}

// The fields row: the local port takes one share of the free width and the target two, between
// them the arrow, and "Open route" at the line's end. In each language, at every width the form is
// drawn at (from the side panel's card to the widest side-by-side one), the pieces stand apart on
// one line inside the card.
TEST_F(SidePanelsTest, TunnelFieldsShareTheLineOneToTwoWithOpenRouteAtItsEnd) {
  struct LanguageGuard {
    ~LanguageGuard() { uitext::Set("en"); }
  } guard;
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  for (const char* lang : {"en", "es", "mk"}) {
    uitext::Set(lang);
    for (const int inner : {240, 288, 420, 689, 690, 1000}) {
      SCOPED_TRACE(std::string(lang) + " at " + std::to_string(inner));
      gx::Harness h({.size = {inner + 32, 700}});
      h.frame([&](gx::Frame& f) { zvnTunnelWorkspace(*view, *app, f.context()); });
      const gx::RectF local = areaOf(h, &view->tunnelForm->localEd.frame);
      const gx::RectF target = areaOf(h, &view->tunnelForm->targetEd.frame);
      const gx::RectF add = areaOf(h, &view->tunnelForm->addBtn);
      const auto arrow = textOp(drawnOps(h), "\u2192");
      ASSERT_FALSE(local.empty());
      ASSERT_FALSE(target.empty());
      ASSERT_FALSE(add.empty());
      ASSERT_TRUE(arrow);
      EXPECT_NEAR(target.w(), 2 * local.w(), 1.5) << "one share to two";
      EXPECT_LE(local.max.x, arrow->second.rect.min.x);
      EXPECT_LE(arrow->second.rect.max.x, target.min.x);
      EXPECT_LE(target.max.x, add.min.x) << "\"Open route\" after the target, on the same line";
      EXPECT_NEAR((local.min.y + local.max.y) / 2, (add.min.y + add.max.y) / 2, 1);
      EXPECT_NEAR((target.min.y + target.max.y) / 2, (add.min.y + add.max.y) / 2, 1);
      EXPECT_GE(local.min.x, 16.f) << "inside the card";
      EXPECT_LE(add.max.x, float(inner + 16)) << "inside the card";
    }
  }
}

// [SECTION] Drive

TEST_F(SidePanelsTest, DriveCardFollowsTheDriverTheFolderAndTheMount) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  view->tab = kTabDrive;
  view->railFolded = true;
  testing_support::RecordingFiles& drive = files(*app);
  gx::Harness h({.size = {1200, 760}});
  frame(h, *view, *app);
  EXPECT_TRUE(view->driveCard->probed);
  EXPECT_TRUE(shows(h, "NETWORK DRIVE"));
  EXPECT_EQ(textOp(drawnOps(h), "Mount as drive")->second.color, paletteColor(Role::MutedText))
      << "no remote folder: muted";
  tap(h, *view, *app, &view->driveCard->mountBtn);
  EXPECT_TRUE(eventually([&] { return calls_->has("mountDrive "); })) << "the muted button still asks the drive";

  {
    std::lock_guard lock(drive.driveMu);
    drive.message = "Open a remote folder first, then mount it as a drive.";
  }
  frame(h, *view, *app);
  EXPECT_EQ(textOp(drawnOps(h), "Open a remote folder first, then mount it as a drive.")->second.color,
            paletteColor(Role::Error));

  {
    std::lock_guard lock(drive.driveMu);
    drive.message.clear();
    drive.driverVerdict = {false, "No FUSE driver found — install fuse."};
  }
  tap(h, *view, *app, &view->driveTabBtn);  // every click of the tab checks again
  frame(h, *view, *app);
  EXPECT_FALSE(view->driveCard->driverOK);
  EXPECT_TRUE(shows(h, "No FUSE driver found — install fuse."));
  EXPECT_FALSE(h.pointOn(&view->driveCard->mountBtn));

  {
    std::lock_guard lock(drive.driveMu);
    drive.mountPoint = "/tmp/zvn-drive";
  }
  frame(h, *view, *app);
  EXPECT_EQ(textOp(drawnOps(h), "NETWORK DRIVE  ·  /tmp/zvn-drive")->second.color, paletteColor(Role::Success));
  EXPECT_TRUE(shows(h, "● Mounted"));
  {
    // The buttons take their natural width, from the card's left, inside the 560 dp card.
    const gx::RectF open = areaOf(h, &view->driveCard->openBtn), unmount = areaOf(h, &view->driveCard->unmountBtn);
    ASSERT_FALSE(open.empty() || unmount.empty());
    EXPECT_EQ(open.min.x, unmount.min.x);
    EXPECT_NE(open.w(), unmount.w()) << "two labels of different lengths, two widths";
    EXPECT_LT(open.w(), 200.0f) << "\"Open folder\" is " << open.w() << " px wide";
  }
  tap(h, *view, *app, &view->driveCard->pathBtn);
  tap(h, *view, *app, &view->driveCard->openBtn);
  EXPECT_TRUE(eventually([&] {
    const auto lines = calls_->lines();
    return std::count(lines.begin(), lines.end(), "openDrive") == 2;
  }));

  // The card is 560 dp wide, or the whole width when that is less.
  gx::Harness narrow({.size = {400, 600}});
  narrow.frame([&](gx::Frame& f) { zvnDriveWorkspace(*view, *app, f.context()); });
  bool full = false;
  for (const auto& d : testsupport::ofKind(drawnOps(narrow), OpKind::FillRoundRect)) {
    full = full || (d.rect.w() == 400 && d.color == toGx(homeColors.line));  // the card's outline
  }
  EXPECT_TRUE(full);
}

}  // namespace
}  // namespace viewerapp::testing_window
