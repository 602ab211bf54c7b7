// The host's control messages as the session applies them, with the session on an in-memory link
// whose host end the test plays; messages are handed to onCtrl as the read task would.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "base/text.h"
#include "do_nothing_side_services.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/peer_listing.h"
#include "viewerapp/files/test_saver.h"
#include "viewerapp/kit/access_sentence.h"
#include "viewerapp/session/peer_prefs.h"
#include "support/threads_refused.h"
#include "videofeed/videofeed.h"
#include "viewerapp/screen/key_codes.h"

namespace viewerapp::testing_support {
namespace {

// Feeds control messages to the session one at a time and reads the effect from snapshots, log
// lines, the calls recorded in calls_ and the messages the host end of the pipe received. A test
// starts with linked or linkedWithFiles, which leave the session waiting for consent. The first
// runs on recorded side services and clears the record, so later checks see only what the test
// caused; the second is needed wherever the remote pane itself is examined. What onCtrl does
// directly is checked at once, while work handed to a background task is awaited with eventually.
// The App is a local of the test and so goes before the fixture members it points to.
class DispatchTest : public SessionTest {
 protected:
  // A session on a pipe link, in state 2 as after "viewerinfo".
  std::shared_ptr<App> linked(KeyedPipe& pipe, AppServices with) {
    auto app = makeApp("10.0.0.5", 9150, std::move(with));
    installPipe(*app, pipe);
    EXPECT_EQ(app->state(), kStateWaitingConsent);
    calls_->clear();
    return app;
  }
  std::shared_ptr<App> linked(KeyedPipe& pipe) { return linked(pipe, services()); }
  // The same with the real files object, which keeps the panes the host's listings and errors
  // reach.
  std::shared_ptr<App> linkedWithFiles(KeyedPipe& pipe) {
    AppServices with = services();
    // Runs while the App is being made. The Files object gets a pointer to gate_, so the gate is a
    // fixture member and not a local of this helper.
    with.makeFiles = [this](App& app) {
      return std::make_unique<Files>(app, filesOptions{.fsxGate = &gate_, .saver = &testXferSaver()});
    };
    auto app = makeApp("10.0.0.5", 9150, std::move(with));
    // The session is started by hand here, from the connecting state, and startSession itself must
    // bring it to waiting for consent.
    app->setState(kStateConnecting, "");
    EXPECT_TRUE(app->startSession(pipe.link));
    EXPECT_EQ(app->state(), kStateWaitingConsent);
    return app;
  }
  // The cast holds only for an App from linkedWithFiles, whose makeFiles returns a Files. With the
  // recorded services of linked it would be undefined behaviour.
  static Files& filesOf(App& app) { return static_cast<Files&>(app.files()); }

  static wire::Msg text(std::string kind, std::string words) {
    wire::Msg out = msg(std::move(kind));
    out.Text = std::move(words);
    return out;
  }

  fsxLogGate gate_;
};

TEST_F(DispatchTest, RefusalsEndForGoodWithTheirTexts) {
  // Each row gives the host's word, the state it leads to, the sentence the user sees and the line
  // for the log. The first three are refusals before a session and end as declined; the last two
  // end a session from the other side.
  const struct {
    std::string state;
    connState next;
    std::string detail;
    std::string log;
  } cases[] = {
      {"declined", kStateDeclined, "The person at that machine declined the session.", "the user declined the session"},
      {"busy", kStateDeclined, "That machine is already being asked about another session. Try again in a moment.",
       "that machine is already being asked to approve another session — try again in a moment"},
      {"timeout", kStateDeclined,
       "Nobody answered at that machine — the request timed out. Ring the desk, or try again when somebody is there.",
       "nobody answered at that machine — the request timed out"},
      {"kicked", kStateEndedByPeer, "The other side ended this session.",
       "the other side ended this session — not reconnecting"},
      {"stopped", kStateEndedByPeer,
       "That device stopped sharing. It will be reachable again when the person there starts sharing.",
       "that device stopped sharing — not reconnecting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    KeyedPipe pipe;
    HostInbox inbox(pipe);
    auto app = linked(pipe);
    // Puts a picture in the framebuffer first, so that the check for a cleared one below can fail.
    app->onFrame(videofeed::sizePayload(8, 8));
    // Raises the PIN question, so that needPin being false afterwards shows that the refusal took
    // it down.
    app->onCtrl(consent("pin"));
    app->onCtrl(consent(c.state));
    const AppSnapshot s = app->snapshot();
    EXPECT_EQ(s.state, c.next);
    EXPECT_EQ(s.errMsg, c.detail);
    // Set although the user did nothing: the end counts as final, which goes with reconnecting
    // being false below.
    EXPECT_TRUE(s.manualDisconnect);
    EXPECT_FALSE(s.linked);
    EXPECT_FALSE(s.needPin);
    EXPECT_TRUE(logHas(*app, c.log));
    EXPECT_TRUE(pipe.viewerEnd->closed()) << "the link is closed";
    // The list is compared whole: the viewerinfo from the start of the link is the one message the
    // host ever got.
    EXPECT_EQ(kindsOf(inbox.sent()), (std::vector<std::string>{"viewerinfo"})) << "no bye";
    EXPECT_FALSE(app->scr().size().ok) << "the framebuffer is cleared";
    for (const char* stop : {"stopClipboard", "stopAudioPlayback", "stopDrive", "closeTunnelStreams"})
      EXPECT_TRUE(calls_->has(stop)) << stop;
    EXPECT_FALSE(app->reconnecting());
  }
}

TEST_F(DispatchTest, PendingUnknownAndAcceptedTwice) {
  base::ManualClock& clock = manualClock_;
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  // Saved before the App is made, under the host's address as key; this is the folder the first
  // browse must open.
  ASSERT_TRUE(store_->savePrefsField([](Prefs& p) { p.remotePaths["10.0.0.5"] = "/srv/share"; }));
  auto app = linked(pipe, services(&clock));
  app->onCtrl(consent("pending"));
  EXPECT_EQ(app->state(), kStateWaitingConsent);
  // A consent state the session does not know leaves it waiting; it must count neither as consent
  // nor as refusal.
  app->onCtrl(consent("maybe-later"));
  EXPECT_EQ(app->state(), kStateWaitingConsent);

  app->onCtrl(consent("accepted", "resume-9"));
  EXPECT_EQ(app->state(), kStateConnected);
  EXPECT_TRUE(logHas(*app, "session accepted — browsing remote…"));
  EXPECT_EQ(app->resumeToken(), "resume-9");
  EXPECT_TRUE(calls_->has("startClipboard"));
  EXPECT_TRUE(calls_->has("resumeAudio"));
  EXPECT_TRUE(calls_->has("remoteBrowse /srv/share"));
  // Awaited, unlike the three calls above, because offering resumes runs on a task of its own.
  EXPECT_TRUE(eventually([&] { return calls_->has("offerResume"); }));
  const std::string since = app->sessionElapsed();

  // Without clearing, the calls of the first acceptance would satisfy the checks for the second.
  calls_->clear();
  clock.advance(std::chrono::hours(2));
  // Carries no token this time. The start-up work runs again, but neither the session clock nor
  // the stored token may be replaced.
  app->onCtrl(consent("accepted"));
  EXPECT_EQ(app->sessionElapsed(), since) << "the session clock does not restart";
  EXPECT_TRUE(calls_->has("startClipboard"));
  EXPECT_TRUE(calls_->has("remoteBrowse /srv/share"));
  EXPECT_TRUE(eventually([&] { return calls_->has("offerResume"); }));
  EXPECT_EQ(app->resumeToken(), "resume-9") << "an empty token keeps the one given";
}

TEST_F(DispatchTest, PinRound) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = linked(pipe);
  app->onCtrl(consent("pin"));
  EXPECT_TRUE(app->snapshot().needPin);
  EXPECT_EQ(app->state(), kStateWaitingConsent);
  // An empty PIN is not sent: the list of PINs at the end holds only the two real tries, and the
  // log line appears twice, not three times.
  app->submitPin("");
  app->submitPin("1111");
  app->onCtrl(consent("pin-bad"));
  EXPECT_EQ(app->snapshot().pinErr, "Wrong PIN — try again.");
  // A wrong PIN is not a refusal. The session keeps waiting on the same link and another try can
  // follow.
  EXPECT_EQ(app->state(), kStateWaitingConsent);
  app->submitPin("2222");
  EXPECT_EQ(app->snapshot().pinErr, "") << "a new try clears the error";
  app->onCtrl(consent("accepted"));
  EXPECT_EQ(app->state(), kStateConnected);
  // Acceptance takes the question down; pin-bad left it open for the second try.
  EXPECT_FALSE(app->snapshot().needPin);

  std::vector<std::string> pins;
  for (const auto& m : inbox.sent()) {
    if (m.Kind == "pin") pins.push_back(m.Text);
  }
  EXPECT_EQ(pins, (std::vector<std::string>{"1111", "2222"}));
  const auto lines = app->logSnapshot();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "PIN sent…"), 2);
}

TEST_F(DispatchTest, RoleUpdatesAndTheirLogLines) {
  struct Step {
    wire::Msg role;
    std::string line;  // "" for none
  };
  // Builds a role message from the four fields that decide the log line, leaving the rest unset.
  auto role = [](bool control, bool noFiles, std::vector<std::string> caps, std::string words) {
    wire::Msg out = msg("role");
    out.Control = control;
    out.NoFiles = noFiles;
    out.Caps = std::move(caps);
    out.Text = std::move(words);
    return out;
  };
  // The line depends on the role before as well as the new one, so each case has its own session.
  // With files barred the text is fixed and the host's words are dropped; with files allowed a
  // reason from the host is quoted, and without a reason nothing is logged. Control is announced
  // only when it was missing before.
  const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
      {"control at once: no line", {{role(true, false, {}, ""), ""}}},
      {"newly view-only", {{role(false, true, {}, "ignored"), "this session is view-only — no input, no files, no clipboard"}}},
      {"view only with the host's reason", {{role(false, false, {}, "screen only"), "view only — screen only"}}},
      {"control comes back",
       {{role(false, false, {}, ""), ""},
        {role(true, false, {}, ""), "control is available now — this session can type on that machine"}}},
  };
  for (const auto& [name, steps] : cases) {
    SCOPED_TRACE(name);
    KeyedPipe pipe;
    HostInbox inbox(pipe);
    auto app = linked(pipe);
    for (const Step& step : steps) {
      const size_t before = app->logSnapshot().size();
      app->onCtrl(step.role);
      const auto lines = app->logSnapshot();
      if (step.line.empty()) {
        EXPECT_EQ(lines.size(), before);
      } else {
        // Exactly one line more, and the check stops the test, so that back() below is surely the
        // line of this step.
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back(), step.line);
      }
      EXPECT_EQ(app->controlAllowed(), step.role.Control);
    }
  }

  KeyedPipe pipe;

  HostInbox inbox(pipe);
  auto app = linked(pipe);
  // The delete right is taken away only by a list that names other things and leaves delete out.
  // The three roles go through it: named, empty list, then upload alone.
  app->onCtrl(role(true, false, {"delete", "upload"}, ""));
  EXPECT_FALSE(app->snapshot().hostNoDelete);
  app->onCtrl(role(true, false, {}, ""));
  EXPECT_FALSE(app->snapshot().hostNoDelete) << "an empty list keeps the delete right";
  // The empty list does replace the capabilities shown; just the delete right is left as it was.
  EXPECT_TRUE(app->snapshot().hostCaps.empty());
  app->onCtrl(role(true, false, {"upload"}, ""));
  EXPECT_TRUE(app->snapshot().hostNoDelete);

  wire::Msg access = role(true, false, {}, "");
  access.Access = "full";
  access.Until = "18:00";
  access.Folder = "/srv";
  app->onCtrl(access);
  const AppSnapshot s = app->snapshot();
  EXPECT_EQ(s.accessLine, "full");
  EXPECT_EQ(s.accessUntil, "18:00");
  EXPECT_EQ(s.hostFolder, "/srv");
  // The time is set by the session when access arrives, as the message has no such field here; it
  // is enough that it is no longer the default.
  EXPECT_NE(s.accessSince, base::WallTime{});
  EXPECT_TRUE(s.gotRole);
}

// A host sent a role whose folder was 2 MB and which named thousands of capabilities: the folder
// was kept whole, and the access toast and the Files tab wrapped it every frame.
TEST_F(DispatchTest, ARoleIsKeptBoundedWhateverTheHostSends) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = linked(pipe);
  // The meaningful part of a path is its end, so the long name comes first and the expected text
  // must still finish with /Exchange.
  const std::string deep = "/" + std::string(2 * 1024 * 1024, 'd') + "/Exchange";
  // The ellipsis takes three bytes in UTF-8, so a cut folder keeps the last kMaxHostLabelBytes - 3
  // bytes of its text and comes out at exactly the bound. Control and reordering characters are
  // removed, but the printable rest of an escape sequence stays.
  const struct {
    const char* what;
    std::string folder;
    std::string kept;
  } folders[] = {
      {"a folder as hosts send it", "/Users/ann/Exchange", "/Users/ann/Exchange"},
      {"a folder of 2 MB keeps its end", deep, "…" + deep.substr(deep.size() - kMaxHostLabelBytes + 3)},
      {"one name of 2 MB", std::string(2 * 1024 * 1024, 'n'), "…" + std::string(kMaxHostLabelBytes - 3, 'n')},
      {"made fit to show", "/srv/\x1b[2Jshare\xE2\x80\xAE", "/srv/[2Jshare"},
  };
  // The roles go to one session in turn, so each folder must also replace the one before it.
  for (const auto& f : folders) {
    wire::Msg role = msg("role");
    role.Caps = {"files"};
    role.Folder = f.folder;
    app->onCtrl(role);
    EXPECT_EQ(app->snapshot().hostFolder, f.kept) << f.what;
    EXPECT_LE(app->snapshot().hostFolder.size(), kMaxHostLabelBytes) << f.what;
  }

  wire::Msg role = msg("role");
  // Both bounds are exceeded at once: 5,000 entries, and more than 300 bytes in each.
  for (int i = 0; i < 5000; ++i) role.Caps.push_back("cap-" + std::to_string(i) + std::string(300, 'c'));
  // Placed last, at position 5,001, far behind the entries that are kept. The delete right must
  // therefore be read from the full list before it is shortened.
  role.Caps.push_back("delete");
  app->onCtrl(role);
  const AppSnapshot s = app->snapshot();
  EXPECT_EQ(s.hostCaps.size(), kMaxHostCaps);
  for (const std::string& cap : s.hostCaps) EXPECT_LE(cap.size(), kMaxHostCapBytes);
  EXPECT_FALSE(s.hostNoDelete) << "\"delete\" counts wherever the host put it";
  EXPECT_EQ(accessSentence(s.hostCaps, s.hostFolder), "This session opens nothing at all.")
      << "a cut word names no capability";
}

TEST_F(DispatchTest, HostInfoAndTheVersionMismatch) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = linked(pipe);
  // Sent before any hostinfo, so the status has to survive until the host reports the viewer's own
  // version at the end of the table.
  app->onCtrl(text("update-status", "installing 3.0.36"));
  EXPECT_EQ(app->snapshot().hostUpdateStatus, "installing 3.0.36");
  EXPECT_TRUE(logHas(*app, "host update: installing 3.0.36"));

  // An empty version says nothing about a mismatch and logs no line, and neither does a version
  // equal to the viewer's 3.0.35. Both darwin and ios count as Apple.
  const struct {
    std::string version;
    std::string platform;
    std::string line;
    bool apple;
  } cases[] = {
      {"3.0.30", "darwin", "version mismatch: viewer v3.0.35 ↔ host v3.0.30 — update the older one", true},
      {"", "windows", "", false},
      {"3.0.35", "ios", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    wire::Msg info = msg("hostinfo");
    info.Version = c.version;
    info.Platform = c.platform;
    info.Name = "Front desk";
    info.DeskID = "1234567890";
    const size_t before = app->logSnapshot().size();
    app->onCtrl(info);
    const auto lines = app->logSnapshot();
    if (c.line.empty()) {
      EXPECT_EQ(lines.size(), before);
    } else {
      EXPECT_EQ(lines.back(), c.line);
    }
    EXPECT_EQ(app->hostIsMac(), c.apple);
    // The same answer is kept in a global beside the App. All cases run in one process, so the
    // test puts it back to false when done.
    EXPECT_EQ(remoteIsApple.load(), c.apple);
    EXPECT_EQ(app->snapshot().remoteName, "Front desk");
  }
  EXPECT_EQ(app->snapshot().hostUpdateStatus, "") << "the host runs this viewer's version now";
  remoteIsApple.store(false);
}

TEST_F(DispatchTest, TheHostsWordsAreMadeFitToShow) {
  // Whatever the host sends reaches the header, the tab, the window title, the log dialog and the
  // chat without terminal escapes, line breaks inside one-line texts or reordering marks.
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = linkedWithFiles(pipe);
  // One message with a different kind of unwanted byte in each field. Escape and bell characters
  // and the reordering mark vanish, while tab, carriage return and line feed each become a space,
  // so CR LF leaves two.
  wire::Msg info = msg("hostinfo");
  info.Name = "Front\x1b[2J desk\xE2\x80\xAE";
  info.Platform = "lin\r\nux";
  info.Version = "3.0\x07.30";
  info.DeskID = "12\t34";
  app->onCtrl(info);
  AppSnapshot s = app->snapshot();
  EXPECT_EQ(s.remoteName, "Front[2J desk");
  EXPECT_EQ(s.remotePlatform, "lin  ux");
  EXPECT_EQ(s.remoteVersion, "3.0.30");
  EXPECT_EQ(s.remoteID, "12 34");
  EXPECT_EQ(app->logSnapshot().back(), "version mismatch: viewer v3.0.35 ↔ host v3.0.30 — update the older one");
  // Cut to the bound exactly, since the name is plain one-byte letters.
  info.Name = std::string(5000, 'n');
  app->onCtrl(info);
  EXPECT_EQ(app->snapshot().remoteName.size(), kMaxHostLabelBytes);

  wire::Msg role = msg("role");
  role.Access = "files\x1b]0;owned\x07 only";
  role.Summary = "until\nnoon";
  role.Text = "screen\x1b[5m only";
  app->onCtrl(role);
  s = app->snapshot();
  EXPECT_EQ(s.accessLine, "files]0;owned only");
  EXPECT_EQ(s.accessSummary, "until noon");
  EXPECT_EQ(app->logSnapshot().back(), "view only — screen[5m only");

  app->onCtrl(text("note", "\x1b[2Jrestart\rat noon\x9b"));
  EXPECT_EQ(app->logSnapshot().back(), "[2Jrestart at noon\xEF\xBF\xBD");  // a lone byte is not UTF-8
  app->onCtrl(text("update-status", "step\x08\x08 2"));
  EXPECT_EQ(app->snapshot().hostUpdateStatus, "step 2");
  // Both halves of the pane's note come from the host, the file name and the reason, and both have
  // to be made fit.
  wire::Msg error = msg("fs-error");
  error.Name = "a\x1b.txt";
  error.Error = "denied\r\n";
  app->onCtrl(error);
  EXPECT_EQ(app->remotePaneSnapshot().note, "a.txt: denied  ");

  wire::Msg chat = msg("chat");
  chat.Name = "An\x1b[1ma";
  // Chat is the exception to one-line texts: its line break is kept, with CR LF reduced to a
  // single LF.
  chat.Text = "two\r\nlines\x1b[0m";
  chat.FromHost = true;
  app->onCtrl(chat);
  EXPECT_EQ(app->chatSnapshot().back().from, "An[1ma");
  EXPECT_EQ(app->chatSnapshot().back().text, "two\nlines[0m");

  // The host's own reason for ending a session, whoever passes it on.
  app->setState(kStateEndedByPeer, "maintenance\x1b[2J\n now");
  // The same treatment applies when the words enter through setState instead of a control message.
  EXPECT_EQ(app->errMsg(), "maintenance[2J  now");
}

TEST_F(DispatchTest, ChatKeepsThe300NewestAndKnowsItsOwnLines) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = linked(pipe);
  const std::string me = chatDisplayName();
  app->onCtrl(msg("chat"));  // neither text nor name
  EXPECT_TRUE(app->chatSnapshot().empty());
  // A line is the viewer's own only if the name matches and it does not come from the person at
  // the host. Own lines do not raise the unread count.
  wire::Msg own = msg("chat");
  own.Name = me;
  own.Text = "mine";
  app->onCtrl(own);
  EXPECT_EQ(app->snapshot().chatUnread, 0);
  ASSERT_EQ(app->chatSnapshot().size(), 1u);
  EXPECT_TRUE(app->chatSnapshot()[0].self);
  wire::Msg echoed = own;
  echoed.FromHost = true;  // the person at the host using the same name is not this viewer
  app->onCtrl(echoed);
  EXPECT_FALSE(app->chatSnapshot().back().self);
  for (int i = 1; i <= 300; ++i) {
    wire::Msg line = msg("chat");
    line.Name = "host";
    line.Text = base::format("line %d", i);
    line.FromHost = true;
    line.Ts = i;
    app->onCtrl(line);
  }
  const auto chat = app->chatSnapshot();
  ASSERT_EQ(chat.size(), 300u);
  EXPECT_EQ(chat.front().text, "line 1");
  EXPECT_EQ(chat.back(), (chatLine{"host", "line 300", 300, true, false}));
  // The echoed line and the 300 from the host; the count is not limited by what the list keeps,
  // and the viewer's own line is left out.
  EXPECT_EQ(app->snapshot().chatUnread, 301);
  wire::Msg huge = msg("chat");
  huge.Name = std::string(1000, 'a');
  huge.Text = std::string(1'000'000, 'b');
  app->onCtrl(huge);
  EXPECT_EQ(app->chatSnapshot().back().text.size(), kMaxChatTextBytes);
  EXPECT_EQ(app->chatSnapshot().back().from.size(), kMaxChatNameBytes);
  // One more line pushes out one more old one, so the list stays at 300.
  EXPECT_EQ(app->chatSnapshot().front().text, "line 2");
  app->markChatRead();
  EXPECT_EQ(app->snapshot().chatUnread, 0);

  // Only blanks: nothing may be sent. The next call sends its text with the blanks at both ends
  // removed.
  app->sendChat("   ");
  app->sendChat("  hello there ");
  // Sending goes through the link's own task, so the message reaches the host end a little later;
  // back() is read only once it is there.
  ASSERT_TRUE(eventually([&] {
    const auto kinds = kindsOf(inbox.sent());
    return !kinds.empty() && kinds.back() == "chat";
  }));
  const wire::Msg sent = inbox.sent().back();
  EXPECT_EQ(sent.Text, "hello there");
  EXPECT_EQ(sent.Name, me);
  EXPECT_EQ(app->chatSnapshot().size(), 300u) << "sending adds no line";
}

TEST_F(DispatchTest, RemoteListingAcceptanceRule) {
  struct Case {
    const char* name;
    bool pending;
    int64_t id;  // relative: -1 means "the latest request", other values as given
    std::string path;
    bool accepted;
  };
  // A numbered listing is taken only if it answers the latest request. A listing without a number
  // (ID 0) is taken while a request is pending, or as a refresh of the folder already shown;
  // otherwise it would move the user to a folder nobody asked for.
  const std::vector<Case> cases = {
      {"answers the latest request", true, -1, "/b", true},
      {"answers an older request", true, 1, "/b", false},
      {"unnumbered while pending", true, 0, "/b", true},
      {"unnumbered refresh of the folder shown", false, 0, "/a", true},
      {"unnumbered, nothing pending, another folder", false, 0, "/b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedPipe pipe;
    HostInbox inbox(pipe);
    auto app = linkedWithFiles(pipe);
    // Show "/a" first (request 1 answered), then set up the case.
    wire::Msg first = msg("fs-listing");
    // The first request of a fresh session is number 1, which the older-request case relies on
    // when it answers 1 while request 2 is open.
    first.ID = filesOf(*app).beginRemoteListing().id;
    first.Path = "/a";
    app->onCtrl(first);
    ASSERT_EQ(app->remotePaneSnapshot().path, "/a");
    // For the cases without a pending request the last number used is read from the pane, and no
    // new request is opened.
    const int64_t seq = c.pending ? filesOf(*app).beginRemoteListing().id : app->remotePaneSnapshot().remoteSeq;
    const int64_t version = app->remotePaneSnapshot().listVer;
    wire::Msg listing = msg("fs-listing");
    listing.ID = c.id == -1 ? seq : c.id;
    listing.Path = c.path;
    listing.Entries = {wire::DirEntry{.Name = "x.txt", .Size = 3}};
    app->onCtrl(listing);
    const remotePane pane = app->remotePaneSnapshot();
    // The version rises by one for a listing that is taken and stays for one that is not, even
    // though the path alone might not show the difference.
    EXPECT_EQ(pane.listVer, c.accepted ? version + 1 : version);
    EXPECT_EQ(pane.path, c.accepted ? c.path : "/a");
    // A refused listing must not end the wait: the answer to the open request can still come.
    EXPECT_EQ(pane.pending, c.accepted ? false : c.pending);
  }
}

TEST_F(DispatchTest, RemoteListingRemembersTheFolderOfTheHost) {
  KeyedPipe pipe;

  HostInbox inbox(pipe);
  auto app = linkedWithFiles(pipe);
  wire::Msg failed = msg("fs-listing");
  failed.ID = filesOf(*app).beginRemoteListing().id;
  failed.Path = "/home/ana/private";
  failed.Error = "permission denied";
  app->onCtrl(failed);
  // The message names no parent, so it is worked out from the path. The pane then still has a way
  // up from a folder that cannot be read.
  EXPECT_EQ(app->remotePaneSnapshot().parent, "/home/ana");
  EXPECT_EQ(app->remotePaneSnapshot().err, "permission denied");
  // Remembering it would open the next session in a folder that is known to fail.
  EXPECT_TRUE(app->prefsCopy().remotePaths.empty()) << "a failed listing is not remembered";
  wire::Msg good = msg("fs-listing");
  good.ID = filesOf(*app).beginRemoteListing().id;
  good.Path = "/home/ana";
  good.Parent = "/home";
  app->onCtrl(good);
  EXPECT_EQ(app->prefsCopy().remotePaths.at("10.0.0.5"), "/home/ana");
  // The copy in memory changes at once, the file later on a task, hence the wait.
  EXPECT_TRUE(eventually([&] { return store_->readPrefsRaw().remotePaths["10.0.0.5"] == "/home/ana"; }));
}

// A host that sends its listing of the folder shown again and again, at full rate, while the
// disk is slow: the saves of the session wait on one task, not on a task per message.
TEST_F(DispatchTest, AFloodOfListingsSavesThePreferencesOnOneTask) {
  KeyedPipe pipe;
  auto app = linkedWithFiles(pipe);
  // The link's own three tasks, the one save task, and a next one that may start as it ends.
  constexpr size_t kMostTasks = 3 + 2;
  wire::Msg shown = msg("fs-listing");
  // The first listing answers a real request and makes /srv/share the folder shown; only then do
  // the repeats count as refreshes.
  shown.ID = filesOf(*app).beginRemoteListing().id;
  shown.Path = "/srv/share";
  {
    // While this lock is held no save can finish, which is the worst case for tasks piling up. It
    // is released at the end of the block, before the result is awaited.
    const PrefsUpdateLock diskIsSlow = store_->lockForUpdate();  // every save waits meanwhile
    app->onCtrl(shown);
    // Unnumbered from here on: a refresh of the folder shown is accepted every time, so each of
    // the 2,000 messages asks for a save.
    shown.ID = 0;
    for (int i = 0; i < 2000; ++i) {
      app->onCtrl(shown);
      // Checked inside the loop, because the tasks would be gone again by the time it ends.
      ASSERT_LE(base::backgroundTasks(), kMostTasks) << "after listing " << i;
    }
  }
  // The one waiting save must still write the folder after the lock is gone; joining the saves may
  // not lose the last value.
  EXPECT_TRUE(eventually([&] { return store_->readPrefsRaw().remotePaths["10.0.0.5"] == "/srv/share"; }));
}

// A listing is taken only as the panes can keep it: paths from the host are bounded before they
// are shown or remembered (a path the pane cannot take is refused with a note, a long one is
// shown but not remembered, and no listing can make the preference file too large for the next
// start, which would set it aside with everything in it).
TEST_F(DispatchTest, AHostsListingIsRefusedWithAPathTooLong) {
  // Written once for the whole table. The first three rows must leave /srv in place, so the row
  // that changes it has to come last.
  writePrefsFile(R"({"host":"desk.example","port":9160,"remotePaths":{"10.0.0.5":"/srv"}})");
  // There are two bounds. A path over kMaxRemotePathBytes is refused with an error, for example 1
  // + 32,768 = 32,769 bytes; one over kMaxRememberedPathBytes but within the first is shown and
  // simply not remembered.
  const struct {
    const char* name;
    std::string path;
    int64_t size;            // of the listing's one entry
    std::string err;         // the pane's error; "" when the listing is shown
    std::string remembered;  // the folder remembered for the host afterwards
  } cases[] = {
      {"five megabytes", std::string(5 << 20, 'p'), 1,
       "the remote machine named a folder with a path of 5242880 bytes — more than the 32768 this viewer takes", "/srv"},
      {"just over the pane's bound", "/" + std::string(kMaxRemotePathBytes, 'q'), 1,
       "the remote machine named a folder with a path of 32769 bytes — more than the 32768 this viewer takes", "/srv"},
      {"too long to remember", "/" + std::string(kMaxRememberedPathBytes, 'r'), 1, "", "/srv"},
      {"a usual one", "/srv/share", 1, "", "/srv/share"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedPipe pipe;
    auto app = linkedWithFiles(pipe);
    wire::Msg listing = msg("fs-listing");
    listing.ID = filesOf(*app).beginRemoteListing().id;
    listing.Path = c.path;
    listing.Entries = {wire::DirEntry{.Name = "a.txt", .Size = c.size}};
    app->onCtrl(listing);
    const remotePane pane = app->remotePaneSnapshot();
    EXPECT_EQ(pane.err, c.err);
    // A refusal also ends the request, so the pane does not stay waiting for an answer that has
    // already come.
    EXPECT_FALSE(pane.pending);
    EXPECT_EQ(pane.path, c.err.empty() ? c.path : "") << "a refused path is not shown";
    EXPECT_EQ(pane.entries.size(), c.err.empty() ? 1u : 0u);
    // Forces a write with the host's path in play. Waiting for it matters, as the next lines read
    // the file afresh.
    app->savePrefs();
    ASSERT_TRUE(store_->waitForSaves(20s));
    // A new store, so nothing is answered from the memory of the first. The host and port show
    // that the file was read whole and not replaced by defaults.
    const Prefs next = makeStore()->loadPrefs();  // what the next start reads
    EXPECT_EQ(next.host, "desk.example");
    EXPECT_EQ(next.port, 9160);
    EXPECT_EQ(next.remotePaths.at("10.0.0.5"), c.remembered);
    // The file under this name would be the preferences set aside as unreadable.
    EXPECT_FALSE(std::filesystem::exists(path() + ".bad"));
  }
}

// An entry with a negative size cannot be shown truly (sizes are summed for the selection, the
// batches and the queue): it is left out, the rest of the folder is shown, and the pane's note
// says which entries were left out, as the drive does.
TEST_F(DispatchTest, AListingShowsAllButItsEntriesWithANegativeSizeAndSaysWhich) {
  // Zero is a proper size; only values below it are left out. The note names at most three entries
  // and counts the rest, so five bad ones give three names and "2 more". The lowest 64-bit value
  // is written as a subtraction because its digits do not fit a positive literal.
  const struct {
    const char* name;
    std::vector<int64_t> sizes;       // of the entries e0, e1, ...
    std::vector<std::string> shown;   // the entries the pane shows
    std::string note;
  } cases[] = {
      {"one", {5, -1, 7}, {"e0", "e2"}, "1 item(s) are not shown — the remote machine gave them a negative size: \"e1\""},
      {"every one", {-1, -9'223'372'036'854'775'807 - 1}, {},
       "2 item(s) are not shown — the remote machine gave them a negative size: \"e0\", \"e1\""},
      {"more than are named", {-1, 0, -2, -3, -4, -5}, {"e1"},
       "5 item(s) are not shown — the remote machine gave them a negative size: \"e0\", \"e2\", \"e3\" and 2 more"},
      {"none", {0, 1}, {"e0", "e1"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedPipe pipe;
    auto app = linkedWithFiles(pipe);
    wire::Msg listing = msg("fs-listing");
    listing.ID = filesOf(*app).beginRemoteListing().id;
    listing.Path = "/srv/share";
    for (size_t i = 0; i < c.sizes.size(); ++i)
      listing.Entries.push_back(wire::DirEntry{.Name = "e" + std::to_string(i), .Size = c.sizes[i]});
    app->onCtrl(listing);
    const remotePane pane = app->remotePaneSnapshot();
    // The folder is taken even when every entry was left out: this is a note beside the listing,
    // not an error of it.
    EXPECT_EQ(pane.path, "/srv/share");
    EXPECT_EQ(pane.err, "");
    std::vector<std::string> shown;
    for (const wire::DirEntry& entry : pane.entries) shown.push_back(entry.Name);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(pane.note, c.note);
  }
}

// One host's grants change its own entry only. A token past the bound is refused and said once,
// and the flood that follows is saved as one grant: another host's key and grant stay.
TEST_F(DispatchTest, AHostsGrantsNeverCostAnotherHostItsKeyOrGrant) {
  // Another host's key and grant are in the store before the session begins; they are what the
  // flood must not disturb.
  credentials_->setItem(R"({"e2eKeys":{"keep-me.example":"999999"},"grants":{"keep-me.example":"keep-token"}})");
  KeyedPipe pipe;
  auto app = linked(pipe);
  // 2 << 20 is 2,097,152 bytes, far above the 4,096 kept. It comes first, so refusing it must not
  // block the good tokens that follow.
  app->onCtrl(text("grant", std::string(2 << 20, 'g')));
  std::string last;
  for (int i = 0; i < 300; ++i) {
    // The number at the end makes each token different, so none can be skipped as unchanged. The
    // last one is 1,000 times the letter n followed by 299.
    last = std::string(1000, char('a' + i % 26)) + std::to_string(i);
    app->onCtrl(text("grant", last));
  }
  EXPECT_EQ(app->grantToken(), last);
  EXPECT_TRUE(eventually([&] { return store_->readPrefsRaw().grants["10.0.0.5"] == last; }));
  // Read again in full after the last grant has arrived, to compare the whole maps: exactly one
  // entry was added.
  const Prefs stored = store_->readPrefsRaw();
  EXPECT_EQ(stored.e2eKeys, (TextMap{{"keep-me.example", "999999"}}));
  EXPECT_EQ(stored.grants, (TextMap{{"keep-me.example", "keep-token"}, {"10.0.0.5", last}}));
  EXPECT_FALSE(credentials_->keptCopy()) << "nothing was set aside";
  const auto lines = app->logSnapshot();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "grant: the host's token of 2097152 bytes is longer than the 4096 kept — not saved"),
            1);
}

TEST_F(DispatchTest, AFullStoreOfGrantsKeepsThemAndRefusesANewHostsOnce) {
  Prefs seeded;
  // Fills the store to its limit with other hosts, none of which is the one this session talks to.
  for (size_t i = 0; i < kMaxGrants; ++i) seeded.grants["host-" + std::to_string(i) + ".example"] = "token";
  seeded.e2eKeys["keep-me.example"] = "999999";
  credentials_->setItem(encodeSecrets(seeded));
  KeyedPipe pipe;
  auto app = linked(pipe);
  app->onCtrl(text("grant", "new-token"));
  // A second, different token is refused just the same but adds no second log line.
  app->onCtrl(text("grant", "newer-token"));
  // The refused token is not used for this session either, so memory and store agree.
  EXPECT_EQ(app->grantToken(), "");
  const auto lines = app->logSnapshot();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "grant: the grants of 64 other hosts are saved already — this host's is not saved"),
            1);
  // A wrong save would come from a task; reading before the saves are through could miss it.
  ASSERT_TRUE(store_->waitForSaves(20s));
  const Prefs stored = store_->readPrefsRaw();
  EXPECT_EQ(stored.grants, seeded.grants);
  EXPECT_EQ(stored.e2eKeys, seeded.e2eKeys);
}

// The host's own words are shown fit for their place, cut with "…": a note of 200 kB wrapped over
// the remote pane hid its rows. A note of the viewer's own that quotes them stays within 1 KiB; the
// session log keeps as much of them as a line of it holds.
TEST_F(DispatchTest, AHostsNotesAndErrorsAreShownShortWithAnEllipsis) {
  KeyedPipe pipe;
  auto app = linkedWithFiles(pipe);
  const std::string huge(200'000, 'e');
  // The bound includes the three bytes of the ellipsis, so 3 fewer of the host's letters are kept.
  // The log line below also loses the 8 bytes of its "remote: " prefix.
  const std::string shown = std::string(kMaxHostWordsBytes - 3, 'e') + "…";
  wire::Msg error = msg("fs-error");
  error.Error = huge;
  app->onCtrl(error);
  EXPECT_EQ(app->remotePaneSnapshot().note, shown);
  // The log keeps the host's words up to a log line's most.
  EXPECT_EQ(app->logSnapshot().back(), "remote: " + std::string(kMaxLogLineBytes - 8 - 3, 'e') + "…");

  // The name has a bound of its own, so that a long name cannot push the reason out of the note.
  error.Name = std::string(100'000, 'n');
  error.Error = "denied";
  app->onCtrl(error);
  EXPECT_EQ(app->remotePaneSnapshot().note, std::string(kMaxShownNameBytes - 3, 'n') + "…: denied");

  wire::Msg failed = msg("fs-listing");
  failed.ID = filesOf(*app).beginRemoteListing().id;
  failed.Path = "/srv";
  failed.Error = huge;
  app->onCtrl(failed);
  EXPECT_EQ(app->remotePaneSnapshot().err, shown);

  // Here the text is the viewer's, with the host's words quoted in it, so the larger bound for
  // pane notes applies.
  app->notePane(true, "could not rename " + huge);
  EXPECT_LE(app->remotePaneSnapshot().note.size(), kMaxPaneNoteBytes);

  // The same words sent as a note go to the log under the shorter bound for labels, not the log
  // line's own.
  app->onCtrl(text("note", huge));
  EXPECT_EQ(app->logSnapshot().back(), std::string(kMaxHostLabelBytes - 3, 'e') + "…");
}

// "bye" from the host closes the link, and the end is handled as a drop: state 0 with the link's
// closing error, then the reconnect schedule. The closing error carries the host's words, trimmed
// and cut to 512 bytes on a character boundary.
TEST_F(DispatchTest, AHostsByeClosesTheLinkAndIsADropThatCarriesItsWords) {
  std::string accents;
  for (int i = 0; i < 600; ++i) accents += "é";  // 1200 bytes
  // Surrounding blanks go first, and a text of blanks alone counts as no reason. The cut falls at
  // 512 bytes or before: 256 two-byte letters fit exactly, but 511 letters and an é make 513
  // bytes, and cutting at 512 would split the é, so 511 remain.
  const struct {
    const char* name;
    std::string text;
    std::string words;  // as the session keeps them; "" for none
  } cases[] = {
      {"a reason", "maintenance window, back at 14:00", "maintenance window, back at 14:00"},
      {"blanks around it", "  going home\n", "going home"},
      {"no reason", "", ""},
      {"only blanks", " \t ", ""},
      {"a long reason", accents, accents.substr(0, 512)},
      {"cut on a character", std::string(511, 'a') + "é", std::string(511, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedPipe pipe;
    HostInbox inbox(pipe);
    auto app = linked(pipe);
    app->onCtrl(consent("accepted"));
    // The quiet log is shared by all the rows, so the count is taken before and compared with one
    // more.
    const size_t byes = quiet_.count("session bye: received from the host");
    app->onCtrl(text("bye", c.text));
    EXPECT_TRUE(pipe.viewerEnd->closed());
    const std::string detail = "link: the host said goodbye" + (c.words.empty() ? std::string() : ": " + c.words);
    // onCtrl only closes the link; the session notices the end on another task and then changes
    // its state.
    ASSERT_TRUE(eventually([&] { return !app->snapshot().linked && app->state() == kStateNotConnected; }));
    const AppSnapshot s = app->snapshot();
    EXPECT_EQ(s.errMsg, detail);
    // This is what separates a goodbye from being kicked or refused: the end is not final, so the
    // reconnect schedule starts.
    EXPECT_FALSE(s.manualDisconnect);
    EXPECT_TRUE(eventually([&] { return logHas(*app, "session ended: " + detail); }));
    EXPECT_TRUE(eventually([&] { return app->reconnecting(); })) << "a drop reconnects";
    EXPECT_EQ(quiet_.count("session bye: received from the host"), byes + 1);
    const auto kinds = kindsOf(inbox.sent());
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "bye"), 0) << "no bye back";
    app->disconnect();  // the user ends the reconnect loop
    // The loop must be over before the App and the pipe of this row are destroyed and the next row
    // begins.
    EXPECT_TRUE(eventually([&] { return !app->reconnecting(); }));
  }
}

TEST_F(DispatchTest, AFloodOfStateChangesStartsAtMostOneTaskOfEachKind) {
  KeyedPipe pipe;
  auto app = linked(pipe);
  // The link's own three tasks (reader, transfer worker, move flusher), and for each kind of work
  // the host can ask for (remembering the host, offering resumes, starting sound) one running
  // task plus one that may begin as it ends.
  constexpr size_t kMostTasks = 3 + 3 * 2;
  // The third kind of work asked for in each round, beside the two that acceptance starts.
  wire::Msg audio = msg("audio-start");
  audio.Value = 48000;
  for (int i = 0; i < 2000; ++i) {
    app->onCtrl(consent("pending"));
    app->onCtrl(consent("accepted"));
    app->onCtrl(audio);
    // Measured after each round, so that a short peak is not missed; it allows for 3 + 3 * 2 = 9
    // tasks.
    ASSERT_LE(base::backgroundTasks(), kMostTasks) << "after round " << i;
  }
  EXPECT_EQ(app->state(), kStateConnected);
  // Limiting the tasks may not drop the work itself: both calls must still come.
  EXPECT_TRUE(eventually([&] { return calls_->has("offerResume") && calls_->has("startAudioPlayback 48000"); }));
}

TEST_F(DispatchTest, WorkThatCannotStartATaskIsReportedAndTheSessionGoesOn) {
  KeyedPipe pipe;
  // The link starts its own tasks here, before threads are refused; otherwise the session could
  // not run at all.
  auto app = linked(pipe);
  wire::Msg audio = msg("audio-start");
  audio.Value = 48000;
  {
    // In force until the end of the block. onCtrl must neither throw nor end the session when a
    // task cannot be started.
    testsupport::ThreadsRefused refused;
    for (int i = 0; i < 50; ++i) {
      app->onCtrl(consent("pending"));
      app->onCtrl(consent("accepted"));
      app->onCtrl(audio);
    }
    EXPECT_EQ(app->state(), kStateConnected);
  }
  // A format for all three messages, with %s standing for the task's name. The tail is the
  // system's text for EAGAIN, the error of a refused thread.
  const std::string notStarted = R"(task: could not start "%s": Resource temporarily unavailable)";
  // At least once and not exactly once, as 50 rounds may each report it. This one goes to the
  // quiet log, the other two to the session's own log, where the user can see them.
  EXPECT_GE(quiet_.count(base::format("recent hosts: not remembered: " + notStarted, "remember-host")), 1u);
  EXPECT_TRUE(logHas(*app, base::format("interrupted transfers not offered: " + notStarted, "offer-resume")));
  EXPECT_TRUE(logHas(*app, base::format("remote sound could not start: " + notStarted, "audio-start")));
  EXPECT_FALSE(calls_->has("offerResume"));

  // With threads to be had again the same messages do their work.
  app->onCtrl(consent("accepted"));
  // A failed start must not leave the work marked as running, or this acceptance would wait for a
  // task that never existed.
  EXPECT_TRUE(eventually([&] { return calls_->has("offerResume"); }));
}

TEST_F(DispatchTest, KindsOutsideThreeToFifteenBytesAreIgnored) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = linked(pipe);
  // By length: 0, 2, 16 and 16 bytes lie outside the range. The last has 12, which is inside, but
  // is no known kind.
  for (const char* kind : {"", "ok", "control-response", "consent-consent!", "unknown-kind"}) {
    SCOPED_TRACE(kind);
    wire::Msg m = msg(kind);
    // If one of these were taken for a consent message, this state would end the session and the
    // checks below would fail.
    m.State = "declined";
    m.Text = "x";
    app->onCtrl(m);
    EXPECT_EQ(app->state(), kStateWaitingConsent);
    EXPECT_TRUE(app->logSnapshot().empty());
    EXPECT_TRUE(calls_->lines().empty());
  }
  app->onCtrl(msg("bye"));  // three bytes: handled
  EXPECT_TRUE(pipe.viewerEnd->closed());
  // The shortest kind allowed is still handled, which shows that the lower bound includes three.
  EXPECT_EQ(quiet_.count("session bye: received from the host"), 1u);
}

TEST_F(DispatchTest, SmallKindsAndWhereTheyGo) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = linked(pipe);
  wire::Msg picture = msg("picture");
  picture.Value = 70;
  picture.Colors = 2;
  app->onCtrl(picture);
  EXPECT_EQ(app->autoPicture(), (std::pair<int64_t, int64_t>{70, 2}));
  wire::Msg cursor = msg("cursor");
  cursor.Cursor = "text";
  app->onCtrl(cursor);
  EXPECT_EQ(app->snapshot().remoteCursor, "text");
  wire::Msg quota = msg("quota");
  quota.Throttled = true;
  quota.Used = 900;
  quota.Limit = 1000;
  app->onCtrl(quota);
  EXPECT_TRUE(app->snapshot().quotaThrottled);
  EXPECT_EQ(app->snapshot().quotaLimit, 1000);
  app->onCtrl(text("note", "the host restarts at noon"));
  EXPECT_TRUE(logHas(*app, "the host restarts at noon"));
  // 100,000 bytes in one note; the log keeps the label's bound of it.
  app->onCtrl(text("note", std::string(100'000, 'n')));
  EXPECT_EQ(app->logSnapshot().back().size(), kMaxHostLabelBytes) << "a host cannot fill the log with notes";
  app->onCtrl(text("grant", "g-1"));
  EXPECT_EQ(app->grantToken(), "g-1");

  wire::Msg audio = msg("audio-start");
  audio.Value = 48000;
  app->onCtrl(audio);
  EXPECT_TRUE(eventually([&] { return calls_->has("startAudioPlayback 48000"); }));
  app->onCtrl(text("audio-error", "no device"));
  // An audio error from the host also stops playback that had been started, not merely logs the
  // reason.
  EXPECT_TRUE(calls_->has("stopAudioPlayback"));
  EXPECT_TRUE(logHas(*app, "remote sound unavailable: no device"));

  app->onCtrl(text("clipboard", "copied words"));
  EXPECT_TRUE(calls_->has("setClipboardText copied words"));
  // Text that is not base64 is reported with the decoder's position and goes no further.
  app->onCtrl(text("clipboard-image", "%%%"));
  EXPECT_TRUE(logHas(*app, "clipboard image: base64: illegal data at input byte 0"));
  app->onCtrl(text("clipboard-image", base::base64Encode("PNGDATA")));
  // The size given is that of the decoded data: PNGDATA has 7 bytes. The recorded service refuses
  // the image, and that refusal must reach the session log.
  EXPECT_TRUE(calls_->has("setClipboardImage 7"));
  EXPECT_TRUE(logHas(*app, "clipboard image: pasteboard: refused"));

  // From here on the messages belong to other objects. The session only passes them on, and the
  // calls recorded below show that each arrived with its own name, number or path.
  wire::Msg result = msg("file-result");
  result.Name = "a.txt";
  app->onCtrl(result);
  wire::Msg answer = msg("fsx-r");
  answer.ID = 42;
  app->onCtrl(answer);
  wire::Msg listing = msg("fs-listing");
  listing.Path = "/srv";
  app->onCtrl(listing);
  wire::Msg error = msg("fs-error");
  error.Name = "b.txt";
  error.Error = "denied";
  app->onCtrl(error);
  app->onCtrl(msg("viewer-list"));
  app->onCtrl(msg("control-request"));
  for (const char* call : {"onFileResult a.txt", "onFsxAnswer 42", "onListing /srv", "onFsError b.txt: denied",
                           "handleHandover viewer-list", "handleHandover control-request"})
    EXPECT_TRUE(calls_->has(call)) << call;
}

TEST_F(DispatchTest, HandOverMessagesThatNothingTakesAreDroppedAndSaidSo) {
  EXPECT_FALSE(DoNothingSideServices().handleHandover(msg("viewer-list"))) << "the stand-in claims nothing";
  KeyedPipe pipe;
  AppServices with = services();
  with.makeSide = [](App&) { return std::make_unique<DoNothingSideServices>(); };
  auto app = linked(pipe, with);
  // Each kind must leave exactly one line in the quiet log, so a message is neither lost in
  // silence nor reported twice.
  for (const std::string kind : {"viewer-list", "viewer-message", "control-granted", "control-request"}) {
    app->onCtrl(msg(kind));
    EXPECT_EQ(quiet_.count("hand-over: " + kind + " dropped — not available in this build"), 1u) << kind;
  }
}

TEST_F(DispatchTest, MonitorsAndTheSelfView) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  AppServices with = services();
  // Says yes only for this host with a single monitor, where the viewer would be showing a picture
  // of itself.
  with.selfMirror = [](std::string_view host, int64_t count) { return host == "10.0.0.5" && count == 1; };
  auto app = linked(pipe, with);
  // Tells the host that the screen is being watched, which is the "viewing 1" expected first.
  app->setScreenVisible(true);
  wire::Msg monitors = msg("monitors");
  monitors.Count = 3;
  monitors.Index = 1;
  app->onCtrl(monitors);
  EXPECT_EQ(app->snapshot().monitorCount, 3);
  EXPECT_EQ(app->snapshot().monitorIndex, 1);
  monitors.Count = 1;
  monitors.Index = 0;
  app->onCtrl(monitors);  // this very machine with one monitor: the picture is hidden
  // Far more than a host can have. The count is capped at 16, and no second "viewing 1" is
  // expected after it.
  monitors.Count = 100000;
  app->onCtrl(monitors);
  EXPECT_EQ(app->snapshot().monitorCount, 16) << "capped before it sizes the monitor menu";

  app->switchMonitor(2);
  app->switchMonitor(0);
  // Keeps just the two kinds of interest, in the order sent, so that viewerinfo and others do not
  // matter.
  std::vector<std::string> sent;
  for (const auto& m : inbox.sent()) {
    if (m.Kind == "viewing") sent.push_back("viewing " + std::to_string(m.Value));
    if (m.Kind == "monitor") sent.push_back("monitor " + std::to_string(m.Index));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"viewing 1", "viewing 0", "monitor 2", "monitor 0"}));
  // The index follows the viewer's own switch at once; the host has sent no new monitors message.
  EXPECT_EQ(app->snapshot().monitorIndex, 0);
}

}  // namespace
}  // namespace viewerapp::testing_support
