// What the tab's controls do when the frame finds them clicked, moved or submitted: the picture
// sliders and their messages, restart, the dock cycle, Connect and the target it stores, the key
// save and its log lines, the disconnect confirmation, the backdrop rules, the log, the chat
// section and the per-frame upkeep (forbidden sections, a lost link, orientation). Clicks land
// where the frame drew the control; the controls other work draws are checked as not drawn.
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "base/net/tcp.h"
#include "base/task.h"
#include "fakehost/fake_host.h"
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "viewerapp/workspace/session_actions.h"

namespace viewerapp::testing_window {
namespace {

using testing_support::eventually;
using testing_support::HostInbox;
using testing_support::KeyedPipe;

std::vector<base::Json> asJson(const std::vector<std::string>& texts) {
  std::vector<base::Json> out;
  for (const auto& t : texts) out.push_back(json(t));
  return out;
}

class SessionActionsTest : public WindowTest {
 protected:
  std::string prefsText() {
    std::ifstream in(path());
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
};

TEST_F(SessionActionsTest, SliderPositionsMapToQualityAndColourSteps) {
  struct Quality {
    float position;
    int quality;
  };
  for (const Quality& c : {Quality{0.5f, 58}, Quality{0, 20}, Quality{1, 95}, Quality{0.8f, 80}}) {
    EXPECT_EQ(qualityFromSlider(c.position), c.quality) << c.position;
  }
  struct Back {
    int quality;
    float position;
  };
  for (const Back& c : {Back{10, 0}, Back{20, 0}, Back{95, 1}, Back{120, 1}, Back{50, 0.4f}}) {
    EXPECT_FLOAT_EQ(sliderForQuality(c.quality), c.position) << c.quality;
  }
  struct Colors {
    float position;
    int index;
  };
  for (const Colors& c : {Colors{0.6f, 2}, Colors{0.62f, 2}, Colors{0.63f, 3}, Colors{1, 4}, Colors{0, 0},
                          Colors{-1, 0}, Colors{3, 4}}) {
    EXPECT_EQ(colorIndexFromSlider(c.position), c.index) << c.position;
  }
  EXPECT_FLOAT_EQ(sliderForColors(16), 0.5f);
  EXPECT_FLOAT_EQ(sliderForColors(0), 1);
  EXPECT_FLOAT_EQ(sliderForColors(7), 1);  // not a step of the table
}

TEST_F(SessionActionsTest, SlidersSendThePictureSettings) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = connected(pipe);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  frame(h, *view, *app);

  view->qualitySlider.value = 0.5f;
  view->qualitySlider.moved = true;  // as a drag leaves it
  frame(h, *view, *app);
  EXPECT_EQ(view->qualityVal, 58);
  EXPECT_FALSE(view->qualityAuto);
  awaitSent(inbox, 1);  // one task per message: keep their order for the test

  view->colorsSlider.value = 0.6f;
  view->sliderKeyed = &view->colorsSlider;  // as a key press leaves it
  frame(h, *view, *app);
  EXPECT_FLOAT_EQ(view->colorsSlider.value, 0.5f);
  EXPECT_EQ(view->colorsVal, 16);
  EXPECT_EQ(view->sliderKeyed, nullptr);
  awaitSent(inbox, 2);

  view->colorsSlider.value = 1;
  view->colorsSlider.moved = true;
  frame(h, *view, *app);
  const auto got = asJson(awaitSent(inbox, 3));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], json(R"({"kind":"quality","value":58})"));
  EXPECT_EQ(got[1], json(R"({"kind":"colors","value":16})"));
  EXPECT_EQ(got[2], json(R"({"kind":"colors"})"));  // full colour: no value

  // The same position again sends nothing while not automatic.
  view->qualitySlider.moved = true;
  view->qualitySlider.value = 0.5f;
  frame(h, *view, *app);
  view->colorsSlider.moved = true;
  frame(h, *view, *app);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // room for a wrong fourth message
  EXPECT_EQ(sentJson(inbox).size(), 3u);
}
TEST_F(SessionActionsTest, HostsAutomaticValuesMoveTheSlidersUnlessHeld) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  wire::Msg picture = msg("picture");  // what the host chose itself
  picture.Value = 58;
  picture.Colors = 16;
  app->onCtrl(picture);
  frame(h, *view, *app);
  EXPECT_EQ(view->qualityVal, 58);
  EXPECT_FLOAT_EQ(view->qualitySlider.value, 38.0f / 75);
  EXPECT_EQ(view->colorsVal, 16);
  EXPECT_FLOAT_EQ(view->colorsSlider.value, 0.5f);

  // Held sliders stay where the hand put them; a setting out of automatic keeps its own value.
  picture.Value = 95;
  picture.Colors = 1;
  app->onCtrl(picture);
  view->qualitySlider.dragging = true;
  frame(h, *view, *app);
  EXPECT_EQ(view->qualityVal, 58);
  view->qualitySlider.dragging = false;
  view->colorsAuto = false;
  frame(h, *view, *app);
  EXPECT_EQ(view->qualityVal, 95);
  EXPECT_FLOAT_EQ(view->qualitySlider.value, 1);
  EXPECT_EQ(view->colorsVal, 16);
}

TEST_F(SessionActionsTest, RestartIsSentOnlyFromItsConfirmation) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = connected(pipe);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  // The confirmation as the restart button (not drawn yet) opens it.
  view->pendRestart = true;
  frame(h, *view, *app);
  tap(h, *view, *app, &view->restartCancelBtn);
  EXPECT_FALSE(view->pendRestart);

  view->pendRestart = true;
  frame(h, *view, *app);
  tap(h, *view, *app, &view->restartOkBtn);
  EXPECT_FALSE(view->pendRestart);
  EXPECT_EQ(asJson(awaitSent(inbox, 1)), asJson({R"({"kind":"restart"})"}));
  // Logged by the session's task once the send returned, which may be after the host has it.
  EXPECT_TRUE(eventually([&] { return logHas(*app, "restart requested — will auto-reconnect when the machine is back"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // room for a wrong second message
  EXPECT_EQ(sentJson(inbox).size(), 1u) << "the cancelled confirmation sent nothing";
}

// The Win and Ctrl+Alt+Del buttons of the bar and of the fullscreen toolbox send the same keys.
TEST_F(SessionActionsTest, WinAndCtrlAltDelButtonsSendTheirKeys) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = connected(pipe);
  auto view = makeUI();
  view->menuDocks[kTabScreen] = kDockBar;
  gx::Harness h({.size = {1400, 760}});
  frame(h, *view, *app);
  const std::vector<std::string> winKey{R"({"kind":"key","down":true,"code":"MetaLeft"})",
                                        R"({"kind":"key","code":"MetaLeft"})"};
  const std::vector<std::string> cad{R"({"kind":"cad"})"};
  std::vector<std::string> want;

  const auto press = [&](gx::Clickable& button, const std::vector<std::string>& sent) {
    tap(h, *view, *app, &button);
    want.insert(want.end(), sent.begin(), sent.end());
    EXPECT_EQ(asJson(awaitSent(inbox, want.size())), asJson(want));  // one task at a time: kept in order
  };
  press(view->winKeyBtn, winKey);
  press(view->cadBtn, cad);

  view->isFullscreen = true;
  view->wantFullscreen = true;
  frame(h, *view, *app);
  press(view->fsWinBtn, winKey);
  press(view->fsCadBtn, cad);
}

// "Restart…", confirmed: the host hears "restart", says goodbye and is away while it restarts.
// The goodbye is a drop (state 0, the host's words in its text), and the session redials on the
// schedule until the host answers on its port again. Session time stands still until the test
// moves it, so each redial comes when the test says.
TEST_F(SessionActionsTest, RestartThenTheHostsGoodbyeReconnectsOnTheScheduleOnceTheHostIsBack) {
  base::ManualClock clock;
  testing_support::QuietRecorder quiet(clock);
  auto started = fakehost::FakeHost::start({});
  ASSERT_TRUE(started) << started.error().text();
  fakehost::FakeHost& host = **started;
  struct OnExit {
    std::function<void()> run;
    ~OnExit() { run(); }
  } endFirst{[this] { endSessions(); }};  // the session's tasks use the clock and the host: they end first
  AppServices with = services(&clock);
  with.quiet = quiet.writer();
  auto app = makeApp("127.0.0.1", host.port(), with);
  app->connect();
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; })) << app->errMsg();

  auto view = makeUI("127.0.0.1", host.port());
  view->menuDocks[kTabScreen] = kDockSide;
  gx::Harness h({.size = {1200, 760}});
  frame(h, *view, *app);
  frame(h, *view, *app);
  tap(h, *view, *app, &view->restartBtn);
  ASSERT_TRUE(view->pendRestart);
  tap(h, *view, *app, &view->restartOkBtn);
  ASSERT_TRUE(host.log().waitFor(fakehost::isInbound("restart"), std::chrono::seconds(10)));
  ASSERT_TRUE(eventually([&] { return logHas(*app, "restart requested — will auto-reconnect when the machine is back"); }));

  ASSERT_EQ(host.sayByeAll("restarting"), 1u);
  ASSERT_TRUE(eventually([&] { return quiet.count("session end: ") == 1; }));
  host.stop();
  EXPECT_EQ(quiet.count("session end: link: the host said goodbye: restarting manual=false"), 1u);
  EXPECT_FALSE(app->snapshot().manualDisconnect) << "not ended for good";
  frame(h, *view, *app);
  EXPECT_NE(testsupport::joinedText(drawnOps(h)).find("link: the host said goodbye: restarting"), std::string::npos)
      << "the tab shows why it is not connected: " << testsupport::joinedText(drawnOps(h));

  const auto waits = [&] { return quiet.count("reconnect: waiting "); };
  ASSERT_TRUE(eventually([&] { return waits() == 1; }));
  EXPECT_EQ(quiet.count("reconnect: waiting 2s before attempt 1"), 1u);
  clock.advance(std::chrono::milliseconds(2100));
  ASSERT_TRUE(eventually([&] { return quiet.count("connect: failed: ") == 1 && waits() == 2; }))
      << "the first redial finds the host away";
  EXPECT_EQ(quiet.count("reconnect: waiting 3s before attempt 2"), 1u);
  ASSERT_TRUE(host.restart());
  clock.advance(std::chrono::milliseconds(3100));
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; })) << app->errMsg();
  EXPECT_TRUE(eventually([&] { return logHas(*app, "reconnected"); }));
  EXPECT_EQ(host.log().count(fakehost::isEvent("handshake")), 2u);
}

TEST_F(SessionActionsTest, MonitorButtonsFollowTheHostsCount) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  wire::Msg monitors = msg("monitors");
  monitors.Count = 3;
  monitors.Index = 1;
  app->onCtrl(monitors);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  frame(h, *view, *app);
  EXPECT_EQ(view->monBtns.size(), 3u);
  monitors.Count = 1;  // a smaller count rebuilds the buttons
  app->onCtrl(monitors);
  frame(h, *view, *app);
  EXPECT_EQ(view->monBtns.size(), 1u);
}

TEST_F(SessionActionsTest, ARestartThatCouldNotBeSentIsNotLoggedAsRequested) {
  auto app = makeApp();  // no link: nothing can be sent
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  view->pendRestart = true;
  frame(h, *view, *app);
  tap(h, *view, *app, &view->restartOkBtn);
  EXPECT_FALSE(view->pendRestart);
  ASSERT_TRUE(eventually([&] { return logHas(*app, "restart not sent — the session is not live"); }));
  EXPECT_FALSE(logHas(*app, "restart requested — will auto-reconnect when the machine is back"));
}

TEST_F(SessionActionsTest, DockButtonCyclesTheShownSectionAndStoresEachStep) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  frame(h, *view, *app);
  const char* stored[] = {"bar", "side", "auto"};
  const dockMode modes[] = {kDockBar, kDockSide, kDockAuto};
  for (int i = 0; i < 3; ++i) {
    tap(h, *view, *app, &view->zvnDockBtn);
    EXPECT_EQ(view->menuDocks[kTabScreen], modes[i]) << i;
    EXPECT_TRUE(eventually([&] { return store_->loadPrefs().menuDocks["screen"] == stored[i]; })) << i;
  }
  // Only the shown section changes; a tab outside 0..4 counts as the screen.
  view->tab = kTabChat;
  frame(h, *view, *app);
  tap(h, *view, *app, &view->zvnDockBtn);
  EXPECT_EQ(view->menuDocks, (std::array<dockMode, 5>{kDockAuto, kDockAuto, kDockAuto, kDockBar, kDockAuto}));
  view->tab = 9;
  frame(h, *view, *app);
  tap(h, *view, *app, &view->zvnDockBtn);
  EXPECT_EQ(view->menuDocks[kTabScreen], kDockBar);
}
TEST_F(SessionActionsTest, ConnectTakesHostAndPortFromTheFieldAndStoresThem) {
  auto app = makeApp("10.0.0.5", 9151);
  auto view = makeUI(app->host(), app->port());
  gx::Harness h({.size = {1000, 700}});
  std::vector<std::pair<std::string, int>> asked;
  // Another tab shows the target: nothing is dialled here.
  view->zvnFocusExisting = [&](const std::string& host, int port) {
    asked.emplace_back(host, port);
    return true;
  };
  struct Case {
    std::string field;
    std::string host;
    int port;
  };
  const Case cases[] = {
      {"192.168.1.7:5900", "192.168.1.7", 5900},
      {"192.168.1.7", "192.168.1.7", 5900},  // the session's previous port is kept
      {"[fe80::1]:9200", "fe80::1", 9200},
      {"123 456 7890", "123 456 7890", 9200},
  };
  frame(h, *view, *app);
  for (const Case& c : cases) {
    view->hostEd.editor.setText(c.field);
    tap(h, *view, *app, &view->connectBtn);
    EXPECT_EQ(app->host(), c.host) << c.field;
    EXPECT_EQ(app->port(), c.port) << c.field;
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), std::make_pair(c.host, c.port)) << c.field;
    EXPECT_TRUE(eventually([&] {
      const Prefs saved = store_->loadPrefs();
      return saved.host == c.host && saved.port == c.port;
    })) << c.field;
  }
  EXPECT_EQ(app->state(), kStateNotConnected);
  EXPECT_EQ(asked.size(), std::size(cases));

  // The key field's key is the one this target is tried with; it is not stored before it keyed.
  view->hostEd.editor.setText("10.0.0.8:9400");
  frame(h, *view, *app);
  view->e2eKeyEd.editor.setText("tab-key");
  tap(h, *view, *app, &view->connectBtn);
  EXPECT_EQ(app->handshakeKey(), "tab-key");
  EXPECT_TRUE(keys_.e2eKeys()->keys.empty());
}

// The connect form's "Test connection" is live: a press tests the target typed in the host
// field (the session takes it as its target) and opens the dialog that follows the run, from
// "starting…" to a verdict.
TEST_F(SessionActionsTest, TheConnectionTestButtonTestsTheTypedTargetInItsDialog) {
  auto app = makeApp("10.0.0.5", 9150);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  frame(h, *view, *app);
  std::optional<testsupport::Drawn> label;
  for (const auto& d : testsupport::ofKind(testsupport::flatten(h.ops()), gx::detail::OpKind::Text)) {
    if (d.text == "Test connection") label = d;
    EXPECT_EQ(d.text.find("not in this build"), std::string::npos) << d.text;
  }
  ASSERT_TRUE(label);
  EXPECT_EQ(label->opacity, 1.0f) << "drawn live";

  // A loopback port nothing listens on: every check of the run ends at once.
  auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, 0));
  ASSERT_TRUE(listener) << listener.error().text();
  const int port = (*listener)->localAddress().port();
  listener->reset();
  view->hostEd.editor.setText("127.0.0.1:" + std::to_string(port));
  frame(h, *view, *app);
  tap(h, *view, *app, &view->testBtn);
  EXPECT_TRUE(view->showDiag);
  EXPECT_EQ(app->host(), "127.0.0.1");
  EXPECT_EQ(app->port(), port);
  const auto shown = [&](std::string_view what) {
    for (const auto& d : testsupport::ofKind(testsupport::flatten(h.ops()), gx::detail::OpKind::Text))
      if (d.text.find(what) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(shown("target: 127.0.0.1"));
  ASSERT_TRUE(eventually([&] { return !app->snapshot().diag.empty() && !app->diagBusy(); }, std::chrono::seconds(60)));
  frame(h, *view, *app);
  const AppSnapshot done = app->snapshot();
  ASSERT_FALSE(done.diagVerdict.empty());
  EXPECT_TRUE(shown(done.diagVerdict.substr(0, 20))) << done.diagVerdict;  // it may wrap
  EXPECT_TRUE(shown("--  ")) << "the closed port's check failed";
}
TEST_F(SessionActionsTest, KeySaveLogsWhatChangedAndTheFieldFollowsTheTarget) {
  struct Case {
    std::string host, key, line;
  };
  const Case lines[] = {
      {"10.0.0.9", "k-one", "encryption key for 10.0.0.9 saved"},
      {"10.0.0.9", "", "encryption key for 10.0.0.9 cleared — now uses the default"},
      {"", "mine", "default encryption key updated — applies to hosts without their own key"},
      {"", "", "default encryption key updated — applies to hosts without their own key"},
  };
  for (const Case& c : lines) EXPECT_EQ(keySaveLogLine(c.host, c.key), c.line) << c.host << "/" << c.key;

  // Without a link: stored and logged, nothing reconnects.
  auto idle = makeApp("10.0.0.5", 9150);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  frame(h, *view, *idle);
  view->hostEd.editor.setText("10.0.0.9:9300");
  frame(h, *view, *idle);  // the key field follows the host field
  view->e2eKeyEd.editor.setText("k-one");
  frame(h, *view, *idle);
  clickOn(h, *view, *idle, &view->e2eKeySaveBtn);
  frame(h, *view, *idle);
  // Saved on a task of the session's: the window never waits for the file.
  EXPECT_TRUE(eventually([&] { return logHas(*idle, "encryption key for 10.0.0.9:9300 saved"); }));
  EXPECT_FALSE(logHas(*idle, "reconnecting to apply the new key…"));
  EXPECT_EQ(idle->e2eKeyForHost("10.0.0.9:9300"), "k-one");
  EXPECT_EQ(idle->e2eKeyForHost("10.0.0.9"), "739512") << "the default port is another machine";

  // The field shows the stored key of whatever target is typed next, and the user's default for
  // an empty target.
  view->hostEd.editor.setText("10.0.0.9");
  frame(h, *view, *idle);
  EXPECT_EQ(view->e2eKeyEd.editor.text(), "");
  view->hostEd.editor.setText("10.0.0.9:9300");
  frame(h, *view, *idle);
  EXPECT_EQ(view->e2eKeyEd.editor.text(), "k-one");
}
// The key field shows the key a connection would use, and once the person typed a key it stays
// theirs: editing the address afterwards keeps it, and Connect uses it.
TEST_F(SessionActionsTest, TheConnectFormUsesTheKeyItShows) {
  keys_.saveE2EKeyForHost("", "my-default-key");
  auto app = makeApp("10.0.0.5", 9150);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  view->zvnFocusExisting = [](const std::string&, int) { return true; };  // nothing is dialled
  frame(h, *view, *app);
  view->hostEd.editor.setText("10.0.0.8");
  frame(h, *view, *app);
  EXPECT_EQ(view->e2eKeyEd.editor.text(), "my-default-key") << "a target without a key of its own gets the default";

  const auto typeInto = [&](zvnInput& field, std::string_view text) {
    ASSERT_TRUE(h.clickOn(field.editor.tag()));
    h.settle([&](gx::Frame& f) { view->layout(*app, f.context()); });
    h.type(text);
    h.settle([&](gx::Frame& f) { view->layout(*app, f.context()); }, 3);
  };
  typeInto(view->e2eKeyEd, "typed-key");
  ASSERT_EQ(view->e2eKeyEd.editor.text(), "typed-key");
  typeInto(view->hostEd, ":9400");
  ASSERT_EQ(view->hostEd.editor.text(), "10.0.0.8:9400");
  EXPECT_EQ(view->e2eKeyEd.editor.text(), "typed-key") << "the address edit keeps the typed key";
  tap(h, *view, *app, &view->connectBtn);
  EXPECT_EQ(app->host(), "10.0.0.8");
  EXPECT_EQ(app->handshakeKey(), "typed-key");
}

// Typing the address of a computer with a remembered key fills the masked key field with that
// key as the address is completed. A person who then clicks the field and types the key replaces
// what the dots stand for; it is not added to it, which would make a key that never matches. That
// holds also when the click comes in the frame of the address's last key, before the form has
// filled the field: the field has the focus when the key goes in.
TEST_F(SessionActionsTest, AKeyTheFormFilledInIsReplacedByTheKeyTyped) {
  keys_.saveE2EKeyForHost("10.0.0.9:9300", "remembered-key");
  struct Case {
    const char* what;
    bool clickWithLastKey;
    std::string typed;
  };
  const Case cases[] = {
      {"the remembered key again, clicked after the fill", false, "remembered-key"},
      {"another key, clicked after the fill", false, "other-key"},
      {"the remembered key again, clicked with the address's last key", true, "remembered-key"},
      {"another key, clicked with the address's last key", true, "other-key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto app = makeApp("", 0);
    auto view = makeUI("", 0);
    gx::Harness h({.size = {1000, 700}});
    view->zvnFocusExisting = [](const std::string&, int) { return true; };  // nothing is dialled
    const auto settle = [&] { h.settle([&](gx::Frame& f) { view->layout(*app, f.context()); }); };
    frame(h, *view, *app);
    ASSERT_EQ(view->hostEd.editor.text(), "");
    const auto keyField = h.pointOn(view->e2eKeyEd.editor.tag());
    ASSERT_TRUE(keyField);
    // Key by key, a frame after each, as a person types.
    ASSERT_TRUE(h.clickOn(view->hostEd.editor.tag()));
    settle();
    const std::string address = "10.0.0.9:9300";
    for (size_t i = 0; i + 1 < address.size(); ++i) {
      h.type(address.substr(i, 1));
      settle();
    }
    h.type(address.substr(address.size() - 1));
    if (c.clickWithLastKey) h.click(*keyField);
    settle();
    ASSERT_EQ(view->hostEd.editor.text(), address);
    ASSERT_EQ(view->e2eKeyEd.editor.text(), "remembered-key") << "the form filled in the remembered key";
    if (!c.clickWithLastKey) {
      h.click(*keyField);
      settle();
    }
    ASSERT_TRUE(view->e2eKeyEd.editor.focused());
    for (const char ch : c.typed) {
      h.type(std::string(1, ch));
      settle();
    }
    EXPECT_EQ(view->e2eKeyEd.editor.text(), c.typed);
    tap(h, *view, *app, &view->connectBtn);
    EXPECT_EQ(app->handshakeKey(), c.typed);
  }
}

TEST_F(SessionActionsTest, DisconnectAsksFirstWhileLinkedAndClosesTheTabWhenBound) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  int closes = 0;
  view->zvnCloseSession = [&] { ++closes; };
  frame(h, *view, *app);
  tap(h, *view, *app, &view->disconnectBtn);
  EXPECT_TRUE(view->pendDisconnect);
  tap(h, *view, *app, &view->discCancelBtn);
  EXPECT_FALSE(view->pendDisconnect);
  tap(h, *view, *app, &view->disconnectBtn);
  EXPECT_TRUE(view->pendDisconnect);
  tap(h, *view, *app, &view->discOkBtn);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(app->snapshot().linked);  // closing the tab is the window's business

  // Without a close callback the session itself disconnects.
  view->zvnCloseSession = nullptr;
  tap(h, *view, *app, &view->disconnectBtn);
  tap(h, *view, *app, &view->discOkBtn);
  EXPECT_TRUE(eventually([&] { return !app->snapshot().linked && app->state() == kStateNotConnected; }));

  // Unlinked while it dials, the progress card's Cancel stops at once without a dialog.
  auto dialing = makeApp("10.0.0.5", 9150);
  dialing->setState(kStateConnecting, "");
  auto dialingView = makeUI();
  gx::Harness dh({.size = {1000, 700}});
  frame(dh, *dialingView, *dialing);
  clickOn(dh, *dialingView, *dialing, &dialingView->disconnectBtn);
  frame(dh, *dialingView, *dialing);
  EXPECT_FALSE(dialingView->pendDisconnect);
  EXPECT_TRUE(eventually([&] { return dialing->state() == kStateNotConnected; }));
}
TEST_F(SessionActionsTest, BackdropClosesByItsRulesNotByWhatIsDrawn) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  // A press on the dimmed area beside the dialog's card.
  auto pressBackdrop = [&] {
    const std::vector<gx::Tag> under = h.core().router().tagsAt({5, 690});
    ASSERT_EQ(under, std::vector<gx::Tag>{&view->modalScrim}) << "the backdrop is drawn there";
    h.click({5, 690});
    frame(h, *view, *app);
    frame(h, *view, *app);
  };
  // The log is drawn over the key dialog; the backdrop closes the key dialog first.
  view->showLog = true;
  view->pendKey = true;
  frame(h, *view, *app);
  EXPECT_NE(testsupport::joinedText(testsupport::flatten(h.ops())).find("Session log"), std::string::npos);
  pressBackdrop();
  EXPECT_FALSE(view->pendKey);
  EXPECT_TRUE(view->showLog);
  pressBackdrop();
  EXPECT_FALSE(view->showLog);

  // With an overwrite decision open, and for the disconnect dialog, a backdrop press does nothing.
  view->pendOver.emplace();
  view->pendRestart = true;
  frame(h, *view, *app);
  pressBackdrop();
  EXPECT_TRUE(view->pendOver && view->pendRestart);
  view->pendOver.reset();
  view->pendRestart = false;
  view->pendDisconnect = true;
  frame(h, *view, *app);
  pressBackdrop();
  EXPECT_TRUE(view->pendDisconnect);

  view->pendDisconnect = false;
  view->pendInfo = sideInfo{"Info", {}, false};
  frame(h, *view, *app);
  pressBackdrop();
  EXPECT_FALSE(view->pendInfo.has_value());
}
TEST_F(SessionActionsTest, TheStatusBlockOpensTheLogAndItsCopyTakesTheLines) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  app->logf("first line");
  app->logf("second line");
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  frame(h, *view, *app);
  tap(h, *view, *app, &view->logBtn);
  EXPECT_TRUE(view->showLog);
  EXPECT_FALSE(view->logJumpToEnd) << "the same frame drew the log with its newest line in view";
  EXPECT_NE(testsupport::joinedText(testsupport::flatten(h.ops())).find("Session log"), std::string::npos);
  tap(h, *view, *app, &view->logCopyBtn);
  EXPECT_NE(h.clipboardText.find("first line\n"), std::string::npos);
  EXPECT_NE(h.clipboardText.find("second line"), std::string::npos);
}
TEST_F(SessionActionsTest, FrameUpkeepFollowsTheSession) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});

  // The host forbids files while the drive section is shown: the screen comes back.
  view->tab = kTabDrive;
  wire::Msg role = msg("role");
  role.Control = true;
  role.NoFiles = true;
  app->onCtrl(role);
  frame(h, *view, *app);
  EXPECT_EQ(view->tab, kTabScreen);
  EXPECT_TRUE(view->hostNoFiles);
  // The section buttons stand in the bar form (the dock button's first step from automatic).
  tap(h, *view, *app, &view->zvnDockBtn);
  ASSERT_EQ(view->menuDocks[kTabScreen], kDockBar);
  EXPECT_FALSE(h.pointOn(&view->fileTabBtn)) << "no files section for this host";
  tap(h, *view, *app, &view->chatTabBtn);
  EXPECT_EQ(view->tab, kTabChat);

  // Losing the link in full screen: the full-screen wish and the key dialog go in that frame.
  view->tab = kTabScreen;
  view->wantFullscreen = true;
  view->pendKey = true;
  app->disconnect();
  frame(h, *view, *app);
  EXPECT_FALSE(view->wantFullscreen);
  EXPECT_FALSE(view->pendKey);
}
TEST_F(SessionActionsTest, OrientationTurnsWithFivePercentHysteresis) {
  auto app = makeApp();
  auto view = makeUI();
  struct Step {
    gx::Point size;
    bool portrait;
  };
  const Step steps[] = {
      {{1000, 1040}, false}, {{1000, 1050}, false}, {{1000, 1051}, true}, {{1040, 1000}, true},
      {{1050, 1000}, true},  {{1051, 1000}, false}, {{1000, 1000}, false},
  };
  for (const Step& s : steps) {
    gx::Harness h({.size = s.size});
    frame(h, *view, *app);
    EXPECT_EQ(view->portrait, s.portrait) << s.size.x << "x" << s.size.y;
  }
}

TEST_F(SessionActionsTest, ShowingTheChatSectionMarksItsMessagesRead) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  wire::Msg line = msg("chat");
  line.Text = "hello";
  line.Name = "host";
  app->onCtrl(line);
  ASSERT_EQ(app->snapshot().chatUnread, 1);
  auto view = makeUI();
  view->menuDocks[kTabScreen] = kDockBar;  // the section buttons in the bar
  gx::Harness h({.size = {1000, 700}});
  frame(h, *view, *app);
  EXPECT_EQ(app->snapshot().chatUnread, 1);  // not shown yet
  tap(h, *view, *app, &view->chatTabBtn);
  EXPECT_EQ(app->snapshot().chatUnread, 0);
}

// Controls whose drawing is other work — the file panes' hidden-files switches — are drawn in no
// form of the tab yet, so nobody can click them; nor is a colour slider (the colour tiles choose
// the depth). The key's Save is drawn only by the key dialog. The tests of what they do come with
// their drawing.
TEST_F(SessionActionsTest, ControlsOfOtherWorkAreNotDrawnInAnyForm) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  struct Form {
    const char* name;
    std::function<void(ui&)> set;
    bool panes = false;  // the file panes, with their Hidden switches, are the section
  };
  const Form forms[] = {
      {"side rail", [](ui& v) { v.menuDocks[kTabScreen] = kDockSide; v.pictureOpen = true; }},
      {"bar", [](ui& v) { v.menuDocks[kTabScreen] = kDockBar; v.pictureOpen = true; }},
      {"full screen", [](ui& v) { v.isFullscreen = v.wantFullscreen = true; }},
      {"files section", [](ui& v) { v.tab = kTabFiles; }, true},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    auto view = makeUI();
    form.set(*view);
    gx::Harness h({.size = {1000, 700}});
    frame(h, *view, *app);
    frame(h, *view, *app);
    ASSERT_FALSE(h.areas().empty()) << "the tab is drawn";
    EXPECT_FALSE(h.pointOn(&view->e2eKeySaveBtn)) << "the key dialog is closed";
    for (gx::Clickable* hidden : {&view->local->hiddenBtn, &view->remote->hiddenBtn}) {
      EXPECT_EQ(h.pointOn(hidden).has_value(), form.panes);
    }
    EXPECT_FALSE(h.pointOn(view->colorsSlider.tag()));
    EXPECT_FALSE(h.pointOn(view->colorsTag.tag()));
  }
}
}  // namespace
}  // namespace viewerapp::testing_window
