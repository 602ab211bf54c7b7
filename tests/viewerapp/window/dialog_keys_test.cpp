// The keyboard of the session tab's dialogs: Escape leaves each one as its closing button does,
// Enter presses its confirming button, a focused key field keeps ignoring Enter, and while a
// dialog shows, the keys are not the remote machine's.
#include <functional>
#include <thread>

#include "base/text.h"

#include "base/task.h"
#include "fakehost/fake_host.h"
#include "fakehost/host_messages.h"
#include "viewerapp/workspace/files/file_actions.h"
#include "window_fixture.h"

namespace viewerapp::testing_window {
namespace {

using testing_support::eventually;
using testing_support::KeyedPipe;

class DialogKeysTest : public WindowTest {
 protected:
  // Presses the key, then the frame that reads it and the one that acts on the click it made.
  static void press(gx::Harness& h, ui& view, App& app, gx::Key key) {
    h.key(key);
    frame(h, view, app);
    frame(h, view, app);
  }
};

TEST_F(DialogKeysTest, EscapeClosesAndEnterConfirmsEveryDialog) {
  struct Case {
    const char* name;
    std::function<void(ui&)> open;
    gx::Key key;
    std::function<bool(ui&)> isOpen;
    int closes;                // sessions closed through "Disconnect"
    std::string logLine;       // a line the key's action writes; "" for none
  };
  const auto disconnect = [](ui& v) { v.pendDisconnect = true; };
  const auto disconnectOpen = [](ui& v) { return v.pendDisconnect; };
  const auto log = [](ui& v) { v.showLog = true; };
  const auto logOpen = [](ui& v) { return v.showLog; };
  // The key dialog edits the key of another host than the session's: a save reconnects nothing.
  const auto key = [](ui& v) {
    v.hostEd.editor.setText("10.0.0.9");
    v.keyFieldHost = "10.0.0.9";  // the field was filled for it already: it keeps the key below
    v.e2eKeyEd.editor.setText("K-9");
    v.pendKey = true;
  };
  const auto keyOpen = [](ui& v) { return v.pendKey; };
  const auto restart = [](ui& v) { v.pendRestart = true; };
  const auto restartOpen = [](ui& v) { return v.pendRestart; };
  const std::vector<Case> cases = {
      {"End this session? / Escape", disconnect, gx::Key::Escape, disconnectOpen, 0, ""},
      {"End this session? / Enter", disconnect, gx::Key::Enter, disconnectOpen, 1, ""},
      {"session log / Escape", log, gx::Key::Escape, logOpen, 0, ""},
      {"session log / Enter", log, gx::Key::KeypadEnter, logOpen, 0, ""},
      {"key / Escape", key, gx::Key::Escape, keyOpen, 0, ""},
      {"key / Enter saves", key, gx::Key::Enter, nullptr, 0, "encryption key for 10.0.0.9 saved"},
      {"restart / Escape", restart, gx::Key::Escape, restartOpen, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedPipe pipe;
    auto app = connected(pipe);
    auto view = makeUI();
    int closes = 0;
    view->zvnCloseSession = [&] { ++closes; };
    gx::Harness h({.size = {1000, 700}});
    frame(h, *view, *app);
    c.open(*view);
    frame(h, *view, *app);
    press(h, *view, *app, c.key);
    if (c.isOpen) {
      EXPECT_FALSE(c.isOpen(*view)) << "the dialog is gone";
    }
    EXPECT_EQ(closes, c.closes);
    if (!c.logLine.empty()) {
      // A save runs on the session's task, not on the window's.
      EXPECT_TRUE(eventually([&] { return logHas(*app, c.logLine); })) << base::join(app->logSnapshot(), "\n");
    }
  }
}

// The key field is a secret field: Enter in it does nothing, in the dialog as on the forms.
TEST_F(DialogKeysTest, EnterInTheFocusedKeyFieldSavesNothing) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  frame(h, *view, *app);
  view->hostEd.editor.setText("10.0.0.9");
  view->keyFieldHost = "10.0.0.9";
  view->e2eKeyEd.editor.setText("K-9");
  view->pendKey = true;
  frame(h, *view, *app);
  ASSERT_TRUE(h.clickOn(view->e2eKeyEd.editor.tag()));
  h.settle([&](gx::Frame& f) { view->layout(*app, f.context()); });
  ASSERT_TRUE(view->e2eKeyEd.editor.focused());
  press(h, *view, *app, gx::Key::Enter);
  EXPECT_TRUE(view->pendKey);
  for (const std::string& line : app->logSnapshot()) EXPECT_FALSE(line.starts_with("encryption key for")) << line;
}

// Which buttons the keys press, as each dialog records them when it is drawn.
TEST_F(DialogKeysTest, EachDialogNamesItsEscapeAndEnterButtons) {
  auto app = makeApp();
  auto view = makeUI();
  gx::Harness h({.size = {1000, 800}});
  struct Case {
    const char* name;
    std::function<void(ui&)> open;
    gx::Clickable* escape;
    gx::Clickable* enter;
    const gx::Editor* field;  // whose own Enter holds while it has the focus
  };
  ui& v = *view;
  const std::vector<Case> cases = {
      {"overwrite: cancel, or keep both (nothing lost)",
       [](ui& u) { u.pendOver = pendOverwrite{.isUpload = true, .uploads = {"/a/1"}, .conflicts = {{.Name = "1"}}}; },
       &v.overCancelBtn, &v.overRenBtn, nullptr},
      {"rename", [](ui& u) { u.pendText = pendTextInput{.kind = 1, .path = "/srv", .orig = "a"}; }, &v.textCancelBtn,
       &v.textOkBtn, &v.textEd.editor},
      {"delete", [](ui& u) { u.pendDel = pendDelete{.remote = true, .path = "/srv", .items = {{.Name = "x"}}}; },
       &v.delCancelBtn, &v.delConfirmBtn, nullptr},
      {"session log", [](ui& u) { u.showLog = true; }, &v.logCloseBtn, &v.logCloseBtn, nullptr},
      {"restart", [](ui& u) { u.pendRestart = true; }, &v.restartCancelBtn, &v.restartOkBtn, nullptr},
      {"end this session", [](ui& u) { u.pendDisconnect = true; }, &v.discCancelBtn, &v.discOkBtn, nullptr},
      {"nickname", [](ui& u) { u.pendNick = true; }, &v.nickCloseBtn, &v.nickSaveBtn, &v.nickEd.editor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open(v);
    frame(h, v, *app);
    EXPECT_EQ(v.shownDialogKeys.escape, c.escape);
    EXPECT_EQ(v.shownDialogKeys.enter, c.enter);
    EXPECT_EQ(v.shownDialogKeys.field, c.field);
    press(h, v, *app, gx::Key::Escape);
    frame(h, v, *app);
    EXPECT_FALSE(v.shownDialogKeys.shown()) << "Escape closed it";
  }
}

TEST_F(DialogKeysTest, TheNameDialogClosesOnEscapeWithItsFieldFocused) {
  auto app = makeApp();
  auto view = makeUI();
  gx::Harness h({.size = {1000, 800}});
  view->pendText = pendTextInput{.kind = 1, .remote = true, .path = "/srv", .orig = "a.txt"};
  view->textEd.editor.setText("a.txt");
  frame(h, *view, *app);
  frame(h, *view, *app);
  ASSERT_TRUE(view->textEd.editor.focused()) << "the dialog gives its field the keyboard";
  press(h, *view, *app, gx::Key::Escape);
  EXPECT_FALSE(view->pendText);
}

// Escape typed to leave a dialog is not the remote machine's Escape; the picture has the keyboard
// again once the dialog is gone.
TEST_F(DialogKeysTest, KeysPressedWhileADialogShowsDoNotReachTheHost) {
  fakehost::Options options;
  options.script.video = {.codec = fakehost::VideoCodec::Jpeg, .pictures = 1};
  options.script.consent.afterAccept = {fakehost::roleMsg({.control = true})};  // the picture takes input
  auto host = fakehost::FakeHost::start(options);
  ASSERT_TRUE(host) << host.error().text();
  auto app = makeApp("127.0.0.1", (*host)->port(), services());
  ASSERT_TRUE(base::go("connect", [app] { app->connect(); }));
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; })) << app->errMsg();
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  ASSERT_TRUE(eventually([&] {
    frame(h, *view, *app);
    return !areaOf(h, view->screenTag.tag()).empty();
  })) << "the picture is drawn";
  ASSERT_TRUE(h.clickOn(view->screenTag.tag()));
  h.settle([&](gx::Frame& f) { view->layout(*app, f.context()); });
  ASSERT_TRUE(h.core().router().focus() == view->screenTag.tag()) << "the picture has the keyboard";
  const auto keysSent = [&] {
    return (*host)->log().count([](const fakehost::LogEntry& e) { return e.kind() == "key"; });
  };
  // Escape pressed on the picture reaches the host: the count below is of the right messages.
  press(h, *view, *app, gx::Key::Escape);
  ASSERT_TRUE(eventually([&] { return keysSent() >= 1; })) << "a key on the picture is the host's";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its press and release have both arrived
  const size_t before = keysSent();

  view->pendDisconnect = true;
  frame(h, *view, *app);
  press(h, *view, *app, gx::Key::Escape);
  EXPECT_FALSE(view->pendDisconnect);
  frame(h, *view, *app);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // what was sent has reached the host
  EXPECT_EQ(keysSent(), before) << "the Escape stayed here";
  EXPECT_TRUE(h.core().router().focus() == view->screenTag.tag()) << "the picture has the keyboard again";
  app->disconnect();
}

}  // namespace
}  // namespace viewerapp::testing_window
