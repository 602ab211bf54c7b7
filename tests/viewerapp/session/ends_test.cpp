// How a session's link ends — the user's disconnect, a refusal, the host's goodbye, a drop — and
// what each stops, with the session on an in-memory link whose host end the test plays.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "base/net/errors.h"
#include "base/net/tcp.h"
#include "base/text.h"
#include "vtransport/transport.h"
#include "videofeed/videofeed.h"

namespace viewerapp::testing_support {
namespace {

class EndsTest : public SessionTest {
 protected:
  // A connected session on a pipe link with a picture and an open PIN question; its target is a
  // loopback port nothing listens on, so a reconnect attempt fails at once.
  std::shared_ptr<App> connected(KeyedPipe& pipe) {
    auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, 0));
    const int port = listener ? (*listener)->localAddress().port() : 1;
    listener = base::fail("closed");  // let the port go
    auto app = makeApp("127.0.0.1", port);
    installPipe(*app, pipe);
    app->onCtrl(consent("pin"));
    app->onCtrl(consent("accepted"));
    app->onCtrl(consent("pin"));  // a PIN question left open
    app->onFrame(videofeed::sizePayload(8, 8));
    EXPECT_EQ(app->state(), kStateWaitingConsent);
    EXPECT_TRUE(app->scr().size().ok);
    EXPECT_TRUE(app->snapshot().needPin);
    // "accepted" offers resumable downloads on a task of its own: let it land before the slate
    // is wiped, or it would show up among what the end under test stops.
    EXPECT_TRUE(eventually([&] { return calls_->has("offerResume"); }));
    calls_->clear();
    return app;
  }
};

// A host's "bye" closes the link, which is then handled as a drop: its error text carries the
// host's words.
TEST_F(EndsTest, WhatEachEndStops) {
  enum class End { Disconnect, Refused, HostBye, Drop };
  struct Case {
    const char* name;
    End end;
    bool bye, drive, framebufferKept, downloadClosed, reconnect;
    connState state;
    const char* shown;  // the state's detail; "" for none
    const char* logged;  // the session log's line for a drop
  };
  const std::vector<Case> cases = {
      {"user disconnect", End::Disconnect, true, true, false, true, false, kStateNotConnected, "", ""},
      {"refused end", End::Refused, false, true, false, true, false, kStateDeclined,
       "The person at that machine declined the session.", ""},
      {"host's bye", End::HostBye, false, false, true, true, true, kStateNotConnected,
       "link: the host said goodbye: closing up", "session ended: link: the host said goodbye: closing up"},
      {"drop", End::Drop, false, false, true, true, true, kStateNotConnected, "EOF", "session ended: EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedPipe pipe;
    HostInbox inbox(pipe);
    auto app = connected(pipe);
    switch (c.end) {
      case End::Disconnect: app->disconnect(); break;
      case End::Refused: app->onCtrl(consent("declined")); break;
      case End::HostBye: pipe.hostSend(kChannelControl, R"({"kind":"bye","text":"closing up"})"); break;
      case End::Drop: (void)pipe.hostEnd->Close(); break;
    }
    ASSERT_TRUE(eventually([&] { return !app->snapshot().linked && app->state() == c.state; }));
    const auto kinds = kindsOf(inbox.sent());
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "bye"), c.bye ? 1 : 0);
    for (const char* stop : {"stopClipboard", "stopAudioPlayback", "closeTunnelStreams"})
      EXPECT_TRUE(eventually([&] { return calls_->has(stop); })) << stop;
    EXPECT_EQ(calls_->has("stopDrive"), c.drive);
    EXPECT_EQ(app->scr().size().ok, c.framebufferKept);
    EXPECT_EQ(calls_->has("closeDownloadFile"), c.downloadClosed);
    EXPECT_EQ(calls_->has("signalDL connection dropped"), c.downloadClosed);
    EXPECT_FALSE(app->snapshot().needPin);
    EXPECT_EQ(app->snapshot().manualDisconnect, !c.reconnect);
    EXPECT_EQ(app->errMsg(), c.shown);
    if (c.reconnect) {
      EXPECT_TRUE(eventually([&] { return logHas(*app, c.logged); }));  // written after the state
      EXPECT_TRUE(eventually([&] { return app->reconnecting(); }));
      app->disconnect();  // the user ends the loop
      EXPECT_TRUE(eventually([&] { return !app->reconnecting(); }));
      EXPECT_EQ(quiet_.count("auto-reconnect: attempt"), 0u) << "stopped during its first wait";
    } else {
      EXPECT_FALSE(app->reconnecting());
    }
  }
}

// A drop shows the error's own text (made fit to show), and the session log has the same.
TEST_F(EndsTest, ADropShowsTheErrorsTextAndLogsIt) {
  const struct {
    base::Error error;
    std::string shown;
  } cases[] = {
      {base::kEOF, "EOF"},
      {base::errorf("read: %w", base::net::kErrTimeout), "read: " + base::net::kErrTimeout.text()},
      {vtransport::kHostOffline, vtransport::kHostOffline.text()},
      {base::Error("rudp: stream \x1b[2Jreset"), base::printableText("rudp: stream \x1b[2Jreset")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.text());
    KeyedPipe pipe;
    auto app = connected(pipe);
    pipe.viewerEnd->failNextRead(c.error);
    ASSERT_TRUE(eventually([&] { return !app->snapshot().linked; }));
    ASSERT_TRUE(eventually([&] { return app->errMsg() == c.shown; })) << app->errMsg();
    EXPECT_EQ(c.shown.find('\x1b'), std::string::npos);
    const std::string logged = base::printableText("session ended: " + c.error.text());
    EXPECT_TRUE(eventually([&] { return logHas(*app, logged); })) << "written after the state";
    app->disconnect();  // the user ends the reconnect loop
  }
}

TEST_F(EndsTest, DisconnectWithoutALinkStillStopsAndSetsStateZero) {
  auto app = makeApp();
  app->setState(kStateError, "earlier failure");
  app->disconnect();
  EXPECT_EQ(app->state(), kStateNotConnected);
  EXPECT_EQ(app->errMsg(), "");
  for (const char* stop : {"stopClipboard", "stopAudioPlayback", "stopDrive", "closeTunnelStreams"})
    EXPECT_TRUE(calls_->has(stop)) << stop;
  EXPECT_EQ(quiet_.count("session bye"), 0u) << "no bye without a link";
}

TEST_F(EndsTest, ADropOfALinkThatIsNoLongerCurrentIsIgnored) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  KeyedPipe stranger;
  app->onClose(stranger.link, base::Error("read: connection reset"));
  app->onClose(nullptr, base::Error("gone"));
  EXPECT_EQ(app->state(), kStateWaitingConsent);
  EXPECT_TRUE(app->snapshot().linked);
  EXPECT_TRUE(calls_->lines().empty()) << ::testing::PrintToString(calls_->lines());
  EXPECT_FALSE(app->reconnecting());

  // The session's own old link after a disconnect: also nothing.
  auto old = app->currentLink();
  app->disconnect();
  calls_->clear();
  app->onClose(old, base::Error("late"));
  EXPECT_TRUE(calls_->lines().empty());
  EXPECT_EQ(app->state(), kStateNotConnected);
}

// The read loop may still be delivering while the person disconnects: what the host said in
// that moment neither brings the session back nor ends it a second time.
TEST_F(EndsTest, WhatTheHostSaysAfterADisconnectChangesNothing) {
  for (const char* late : {"accepted", "pending", "pin", "declined"}) {
    SCOPED_TRACE(late);
    KeyedPipe pipe;
    auto app = connected(pipe);
    app->disconnect();
    calls_->clear();
    app->onCtrl(consent(late));
    EXPECT_EQ(app->state(), kStateNotConnected);
    EXPECT_EQ(app->errMsg(), "");
    EXPECT_TRUE(calls_->lines().empty()) << ::testing::PrintToString(calls_->lines());
  }
  KeyedPipe pipe;
  auto app = connected(pipe);
  app->disconnect();
  wire::Msg bye = msg("bye");
  bye.Text = "late goodbye";
  app->onCtrl(bye);
  EXPECT_EQ(app->state(), kStateNotConnected);
  EXPECT_EQ(app->errMsg(), "");
  EXPECT_FALSE(app->reconnecting());
}

TEST_F(EndsTest, ADropBeforeTheSessionWentLiveOnlyTidiesUp) {
  KeyedPipe pipe;
  auto app = makeApp();
  installPipe(*app, pipe);
  app->setState(kStateConnecting, "");  // as if the host had not answered "viewerinfo" yet
  (void)pipe.hostEnd->Close();
  ASSERT_TRUE(eventually([&] { return quiet_.count("session closed before live: ") == 1; }));
  EXPECT_EQ(app->state(), kStateConnecting);
  EXPECT_FALSE(app->snapshot().linked);
  EXPECT_TRUE(calls_->has("signalDL connection dropped"));
  EXPECT_FALSE(app->reconnecting());
}

}  // namespace
}  // namespace viewerapp::testing_support
