// The session object on its own: construction, states and their texts, the registry of live
// targets, the session log, the path label and colour, the picture wait and "viewing".
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "uitext/uitext.h"
#include "videofeed/videofeed.h"
#include "viewerapp/session/device_target.h"

namespace viewerapp::testing_support {
namespace {

// The nine rows cover states 0 to 6 and one number beyond each end. Both 7 and -1 come out as the
// text of state 0, so a caller gets a readable text even for a number that is no state.
TEST(SessionTexts, StateTextsAndOutOfRange) {
  const std::vector<std::pair<connState, std::string>> cases = {
      {0, "not connected"},
      {1, "connecting…"},
      {2, "waiting for the user to accept…"},
      {3, "connected"},
      {4, "declined by the user"},
      {5, "connection error"},
      {6, "the other side ended this session"},
      {7, "not connected"},
      {-1, "not connected"},
  };
  for (const auto& [state, text] : cases) EXPECT_EQ(connStateString(state), text) << "state " << state;
}

// The key tells whether two sessions point at the same target. Digits with spaces around or
// between them count as an ID and lose the spaces. Other hosts are lower-cased and joined with the
// port, so two ports on one machine are two targets. Dashes are not dropped as spaces are, so
// "123-456-7890" stays an address. A blank host gives the empty key, which stands for no target.
TEST(SessionTexts, LiveTargetKeys) {
  const struct {
    std::string host;
    int port;
    std::string key;
  } cases[] = {
      {"1234567890", 9150, "id:1234567890"},
      {" 123 456 7890 ", 9151, "id:1234567890"},  // the port of an ID plays no part
      {"Desk-PC.Example", 9150, "addr:desk-pc.example:9150"},
      {"127.0.0.1", 40000, "addr:127.0.0.1:40000"},
      {"123-456-7890", 9150, "addr:123-456-7890:9150"},
      {"   ", 9150, ""},
      {"", 9150, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(liveTargetKey(c.host, c.port), c.key) << "'" << c.host << "'";
}

// The "@" appears only when both pieces are there, so a missing user or machine name leaves no
// stray separator.
TEST(SessionTexts, ViewerNameFromItsPieces) {
  EXPECT_EQ(makeViewerName("ana", "desk"), "ana@desk");
  EXPECT_EQ(makeViewerName("", "desk"), "desk");
  EXPECT_EQ(makeViewerName("ana", ""), "ana");
  EXPECT_EQ(makeViewerName("", ""), "");
}

using AppTest = SessionTest;

TEST_F(AppTest, NewAppTargetsFallBackToStoredThenDefaults) {
  auto bare = makeApp("", 0);
  EXPECT_EQ(bare->host(), "127.0.0.1");
  EXPECT_EQ(bare->port(), 9150);
  EXPECT_EQ(bare->state(), kStateNotConnected);
  EXPECT_EQ(bare->autoPicture(), (std::pair<int64_t, int64_t>{-1, -1}));
  // The local pane opens at the home folder when no folder is stored.
  EXPECT_TRUE(calls_->has("localBrowse " + temp_.path())) << ::testing::PrintToString(calls_->lines());

  ASSERT_TRUE(store_->savePrefsField([this](Prefs& p) {
    p.host = "10.1.2.3";
    p.port = 9200;
    p.localPath = temp_.path();
  }));
  // The first app already recorded the same "localBrowse" call. Without clearing, the check after
  // the second construction would pass on that old entry.
  calls_->clear();
  auto stored = makeApp("", 0);
  EXPECT_EQ(stored->host(), "10.1.2.3");
  EXPECT_EQ(stored->port(), 9200);
  EXPECT_TRUE(calls_->has("localBrowse " + temp_.path()));
  auto given = makeApp("desk.lan", 9300);
  EXPECT_EQ(given->host(), "desk.lan");
  EXPECT_EQ(given->port(), 9300);
}

// What the tab's target field can hold becomes a host the dial can take: trimmed, without the
// "ws://" prefix, the port split off when there is one (the earlier port stays otherwise).
TEST_F(AppTest, TypedTargetsBecomeAHostTheDialTakes) {
  struct Case {
    const char* typed;
    const char* host;
    int port;
  };
  // Rows without a port expect 9200, the port the app was built with. Brackets mark where an IPv6
  // address ends and its port begins. The bare "fe80::1" is full of colons, yet none of them
  // splits off a port. Spaces inside an ID stay in the host, and only those at the ends go.
  const Case cases[] = {
      {"desk.lan:9300", "desk.lan", 9300},
      {"  desk.lan ", "desk.lan", 9200},
      {"ws://10.0.0.7", "10.0.0.7", 9200},
      {"wss://files.example:9151", "files.example", 9151},
      {"[fe80::1%eth0]:9152", "fe80::1%eth0", 9152},
      {"fe80::1", "fe80::1", 9200},
      {"123 456 7890", "123 456 7890", 9200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // A fresh app per row makes 9200 the earlier port each time. With one shared app, the 9300
    // from the first row would carry over into the second.
    auto app = makeApp("10.9.9.9", 9200);
    app->applyTargetText(c.typed, TargetPrefs::Update);
    EXPECT_EQ(app->host(), c.host);
    EXPECT_EQ(app->port(), c.port);
    // With TargetPrefs::Update the prefs receive the cleaned host, not the text as typed.
    EXPECT_EQ(app->prefsCopy().host, c.host);
  }
}

// Both sessions share one registry, which counts live sessions per key. Entering the connected
// state adds one and leaving it takes one away, so the target stays live until the last of its
// sessions has gone.
TEST_F(AppTest, OneIDTypedTwoWaysIsOneLiveTarget) {
  auto spaced = makeApp("123 456 7890");
  auto plain = makeApp("1234567890");
  spaced->setState(kStateConnected, "");
  plain->setState(kStateConnected, "");
  EXPECT_EQ(spaced->liveKeyOf(), "id:1234567890");
  EXPECT_EQ(plain->liveKeyOf(), "id:1234567890");
  EXPECT_EQ(registry_.liveCount("id:1234567890"), 2);
  EXPECT_TRUE(registry_.anyActive());

  spaced->setState(kStateConnected, "");  // already connected: no second count
  EXPECT_EQ(registry_.liveCount("id:1234567890"), 2);
  spaced->setState(kStateNotConnected, "disconnected");
  EXPECT_EQ(registry_.liveCount("id:1234567890"), 1);
  EXPECT_EQ(spaced->liveKeyOf(), "");
  EXPECT_TRUE(registry_.targetIsLive("id:1234567890"));
  // This gives up the count while the state is still connected. The later move to "not connected"
  // must then not subtract again, or the count would go from 0 to -1.
  plain->releaseLive();
  EXPECT_FALSE(registry_.targetIsLive("id:1234567890"));
  plain->setState(kStateNotConnected, "");
  EXPECT_FALSE(registry_.anyActive());
  EXPECT_EQ(registry_.liveCount("id:1234567890"), 0) << "a count never goes below zero";
}

TEST_F(AppTest, AdvanceMovesOnlyFromTheGivenState) {
  auto app = makeApp();
  app->setState(kStateConnecting, "");
  // The new state comes first and the state required for the move second. Here the session is
  // connecting, so it moves. In the second call it is already connected, so nothing changes.
  app->advanceTo(kStateWaitingConsent, kStateConnecting);
  EXPECT_EQ(app->state(), kStateWaitingConsent);
  app->setState(kStateConnected, "");
  app->advanceTo(kStateWaitingConsent, kStateConnecting);
  EXPECT_EQ(app->state(), kStateConnected) << "a consent that came first is never undone";
  app->setState(kStateError, "boom");
  EXPECT_EQ(app->errMsg(), "boom");
  // The error text belongs to the state it was set with, so the next state change with an empty
  // text clears "boom".
  app->setState(kStateNotConnected, "");
  EXPECT_EQ(app->errMsg(), "");
}

TEST_F(AppTest, SessionLogKeepsTheNewest500Lines) {
  AppServices with = services(&manualClock_);
  // The scheduler runs on the manual clock too, so the postponed redraw cannot fire before the
  // clock is advanced. On real time the check for exactly one redraw would be a race.
  with.scheduler = &manualScheduler();
  auto app = makeApp("10.0.0.5", 9150, with);
  std::atomic<int> redraws{0};
  app->setInvalidate([&] { ++redraws; });
  for (int i = 1; i <= 501; ++i) app->logf("line %d", i);
  const auto lines = app->logSnapshot();
  ASSERT_EQ(lines.size(), 500u);
  EXPECT_EQ(lines.front(), "line 2");
  EXPECT_EQ(lines.back(), "line 501");
  // The first line is drawn at once; the other 500 in one redraw when the interval is up.
  EXPECT_EQ(redraws.load(), 1);
  manualClock_.advance(kSessionRedrawInterval);
  EXPECT_TRUE(eventually([&] { return redraws.load() == 2; }));
  // The callback refers to the local counter, which is destroyed before the app because it was
  // declared after it. Removing the callback keeps a late redraw from touching a dead variable.
  app->setInvalidate(nullptr);
  app->invalidate();  // no window: nothing happens
}

TEST_F(AppTest, PathLabelAndColour) {
  struct Case {
    const char* name;
    std::string host;
    bool viaRelay, p2p, reverse;
    std::string kind;
    bool upgrading;
    std::string status;
    bool gaveUp;
    std::string label;
    Role color;
  };
  // The host decides between "LAN" and "direct" only when neither the relay nor the P2P flag is
  // set. The reverse row also has p2p set, so reverse has to be looked at before the plain P2P
  // label. On the relay, amber needs both a running upgrade and a status text. With the status
  // empty, the label is plain "relay" in the muted colour.
  const std::vector<Case> cases = {
      {"private address", "192.168.1.5", false, false, false, "", false, "", false, "LAN", Role::Success},
      {"loopback", "127.0.0.1", false, false, false, "", false, "", false, "LAN", Role::Success},
      {"link-local v6", "fe80::1", false, false, false, "", false, "", false, "LAN", Role::Success},
      {"public address", "8.8.8.8", false, false, false, "", false, "", false, "direct", Role::Success},
      {"a name", "desk.example", false, false, false, "", false, "", false, "direct", Role::Success},
      {"relay while upgrading", "1234567890", true, false, false, "", true, "hole-punching…", false,
       "relay · hole-punching…", Role::Warning},
      {"relay, upgrade gave up", "1234567890", true, false, false, "", false, "", true, "relay · P2P unavailable",
       Role::MutedText},
      {"relay, upgrading without status", "1234567890", true, false, false, "", true, "", false, "relay",
       Role::MutedText},
      {"punched", "1234567890", false, true, false, "hole-punch", false, "", false, "P2P · hole-punch", Role::Success},
      {"reverse", "1234567890", false, true, true, "reverse", false, "", false, "Reverse-P2P", Role::Success},
      {"p2p without kind", "1234567890", false, true, false, "", false, "", false, "P2P", Role::Success},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = makeApp(c.host);
    app->recordPath(c.viaRelay, c.p2p, c.reverse, c.kind);
    app->setUpgradeStatus(c.upgrading, c.status);
    app->setP2PGaveUp(c.gaveUp);
    EXPECT_EQ(app->transportLabel(), c.label);
    EXPECT_EQ(app->transportColorRole(), c.color);
  }
  // The palette entries by number: green 13, amber 14, muted 4.
  EXPECT_EQ(static_cast<int>(Role::Success), 13);
  EXPECT_EQ(static_cast<int>(Role::Warning), 14);
  EXPECT_EQ(static_cast<int>(Role::MutedText), 4);
}

// Despite its name, sessionElapsed gives the time of day the session began, not a duration.
TEST_F(AppTest, SessionClockShowsOnlyWhileConnected) {
  auto app = makeApp();
  EXPECT_EQ(app->sessionElapsed(), "");
  app->setState(kStateConnected, "");
  const std::string shown = app->sessionElapsed();
  // This has to stop the test on failure, since the index below would be out of range on an empty
  // text. "from " takes positions 0 to 4 and the hours 5 and 6, which puts the colon at 7.
  ASSERT_EQ(shown.size(), 10u) << shown;  // "from HH:MM"
  EXPECT_TRUE(shown.starts_with("from ")) << shown;
  EXPECT_EQ(shown[7], ':');
  app->setState(kStateNotConnected, "");
  EXPECT_EQ(app->sessionElapsed(), "");
}

TEST_F(AppTest, PictureWaitGivesTheNoPictureTextAfter12Seconds) {
  base::ManualClock& clock = manualClock_;
  auto app = makeApp("10.0.0.5", 9150, services(&clock));
  EXPECT_EQ(app->screenWaitText(), kWaitingForScreen);
  // One nanosecond short of 12 seconds. The single nanosecond added next shows that the limit
  // itself already counts as over.
  clock.advance(std::chrono::nanoseconds(11'999'999'999));
  EXPECT_EQ(app->screenWaitText(), kWaitingForScreen);
  EXPECT_EQ(quiet_.count("screen: no picture"), 0u);
  clock.advance(std::chrono::nanoseconds(1));
  EXPECT_EQ(app->screenWaitText(), kNoPicture);
  clock.advance(std::chrono::seconds(8));
  EXPECT_EQ(app->screenWaitText(), kNoPicture);
  EXPECT_EQ(quiet_.count("screen: no picture 12s after this session went live"), 1u) << "written once";

  // The text is chosen anew at each call, so a transfer holding the link changes the wording in
  // the middle of a wait without restarting the wait.
  files(*app).holdsLink = true;
  EXPECT_EQ(app->screenWaitText(), kNoPictureTransfer);

  // A size message is no picture; the first tile ends the wait, so a later loss waits afresh.
  // Video counts once the host has accepted the session.
  app->onCtrl(consent("accepted"));
  app->onFrame(videofeed::sizePayload(64, 32));
  EXPECT_EQ(app->screenWaitText(), kNoPictureTransfer);
  const auto tile = videofeed::encodeJpeg(videofeed::testPattern(16, 16, 0), 90);
  app->onFrame(videofeed::tilePayload(0, 0, tile));
  EXPECT_EQ(app->screenWaitText(), kWaitingForScreen);
  // The tile began a new wait, and 13 seconds take it past the limit again. That brings the second
  // log line, so the log gets one per wait, not one per session.
  clock.advance(std::chrono::seconds(13));
  EXPECT_EQ(app->screenWaitText(), kNoPictureTransfer);
  EXPECT_EQ(quiet_.count("screen: no picture"), 2u);
}

TEST_F(AppTest, ViewingIsSentOncePerChangeAndOnlyWithALink) {
  auto app = makeApp();
  app->setScreenVisible(true);  // no link: nothing to send, nothing retried
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  installPipe(*app, pipe);
  // The app remembered the value set before there was a link, so setting it again is no change and
  // sends nothing. Of the three calls that follow, the repeated false is dropped too, which leaves
  // 0 and then 1.
  app->setScreenVisible(true);   // unchanged
  app->setScreenVisible(false);
  app->setScreenVisible(false);
  app->setScreenVisible(true);
  std::vector<int64_t> values;
  for (const auto& m : inbox.sent()) {
    if (m.Kind == "viewing") values.push_back(m.Value);
  }
  EXPECT_EQ(values, (std::vector<int64_t>{0, 1}));
}

TEST_F(AppTest, VideoRedrawsOnlyWhileVisibleAndFeedsTheRate) {
  base::ManualClock& clock = manualClock_;
  AppServices with = services(&clock);
  with.scheduler = &manualScheduler();
  auto app = makeApp("10.0.0.5", 9150, std::move(with));
  std::atomic<int> redraws{0};
  app->setInvalidate([&] { ++redraws; });
  auto size = videofeed::sizePayload(32, 32);
  size.resize(5000);  // bytes after the size are not read; they count for the rate
  app->onCtrl(consent("accepted"));
  // Taken after the acceptance, so that the redraws it causes are not mistaken for redraws caused
  // by video.
  const int stateRedraws = redraws.load();  // the state change redraws
  app->onFrame(size);
  EXPECT_EQ(redraws.load(), stateRedraws) << "hidden picture";
  app->setScreenVisible(true);
  app->onFrame(size);
  app->onFrame(size);  // within 15 ms: drawn by the redraw planned for when they are over
  EXPECT_EQ(redraws.load(), stateRedraws + 1);
  clock.advance(std::chrono::milliseconds(15));
  EXPECT_TRUE(eventually([&] { return redraws.load() == stateRedraws + 2; }));
  EXPECT_TRUE(app->scr().size().ok);
  // One second of frames publishes the live rate.
  for (int i = 0; i < 10; ++i) {
    // Ten steps of 120 ms make 1.2 seconds, enough to complete a one-second measurement inside the
    // loop. Each frame brings 5000 bytes, so both the frame rate and the bit rate come out above
    // zero.
    clock.advance(std::chrono::milliseconds(120));
    app->onFrame(size);
  }
  EXPECT_GT(app->snapshot().liveFps, 0);
  EXPECT_GT(app->snapshot().liveKbps, 0);
  app->setInvalidate(nullptr);  // the counter goes with this frame
}

}  // namespace
}  // namespace viewerapp::testing_support
