// A key made by "Random" on the host Settings page while a session is connected: the home puts it
// on the same clipboard the session keeps in step with its host, and the session must never send
// it. The session runs against the fake remote host over loopback with its real clipboard loop
// on an in-memory pasteboard; the home is drawn on the headless harness.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/text.h"
#include "fakehost/fake_host.h"
#include "gx/headless.h"
#include "platform/fake_pasteboard.h"
#include "support/temp_dir.h"
#include "theme/theme_state.h"
#include "viewerapp/home/home_options_fixture.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/session/media_fixture.h"

namespace viewerapp::testing_support {
namespace {

using namespace std::chrono_literals;

// How long the host is watched for the key: four ticks of the clipboard loop and more.
constexpr auto kWatch = 3s;

class HostKeyClipboardTest : public SessionTest {
 protected:
  void TearDown() override {
    home_.reset();
    for (auto& app : apps_) app->disconnect();
    EXPECT_TRUE(base::waitForBackgroundTasks(20s)) << "session tasks did not end";
    if (host_) host_->stop();
  }

  std::shared_ptr<App> connectedSession() {
    auto host = fakehost::FakeHost::start(fakehost::Options{});
    EXPECT_TRUE(host) << host.error().text();
    if (!host) return nullptr;
    host_ = std::move(*host);
    AppServices with = services();
    with.makeSide = [this](App& app) {
      ClipboardSideOptions options;
      options.board = &clip_;
      return sideWith(app, nullptr, std::make_unique<ClipboardSide>(app, options));
    };
    auto app = makeApp("127.0.0.1", host_->port(), std::move(with));
    EXPECT_TRUE(base::go("connect", [app] { app->connect(); }));
    EXPECT_TRUE(eventually([&] { return app->state() == kStateConnected; })) << app->errMsg();
    EXPECT_TRUE(eventually([&] { return parts(*app).clip().steps() >= 1; })) << "the clipboard loop runs";
    return app;
  }

  // The Settings page of a home whose clipboard is the session's.
  void settingsHome() {
    theme::ThemeOptions themeOptions;
    themeOptions.dataPath = [dir = temp_.path()](std::string_view name) { return dir + "/" + std::string(name); };
    themeOptions.probe = [] { return theme::Appearance::Dark; };
    theme_ = std::make_unique<theme::ThemeState>(themeOptions);
    zvnHomeOptions o;
    o.services.prefsFile = temp_.file("config/ZVN/desktop.json");
    o.services.clock = &harness_.clock();
    o.services.setClipboardText = [this](const std::string& text) { return clip_.SetText(text); };
    o.services.setClipboardSecret = [this](const std::string& text) { return clip_.SetSecretText(text); };
    o.theme = theme_.get();
    o.hostAvailable = [] { return true; };
    leaveSettingsAlone(o);
    home_ = newZVNHome([] {}, [](const std::string&, const std::string&) {}, o);
    home_->section = kSectionSettings;
    home_->state->update([](zvnHomeFields& f) { f.online = true; });
    harness_.frame(ui());
  }
  gx::FrameHandler ui() {
    return [this](gx::Frame& f) { home_->layout(f.context()); };
  }
  size_t clipboardMessagesHolding(const std::string& text) {
    return host_->log().count([&](const fakehost::LogEntry& e) {
      return e.direction == fakehost::Direction::In && e.kind() == "clipboard" && base::contains(e.msg->Text, text);
    });
  }

  testsupport::TempDir temp_;
  platform::FakePasteboard board_;
  clipboard::Clipboard clip_{board_};
  std::unique_ptr<fakehost::FakeHost> host_;
  gx::Harness harness_{gx::Harness::Options{.size = {1040, 1200}}};
  std::unique_ptr<theme::ThemeState> theme_;
  std::unique_ptr<zvnHome> home_;
};

TEST_F(HostKeyClipboardTest, ARandomKeyNeverReachesTheConnectedHost) {
  auto app = connectedSession();
  ASSERT_TRUE(app);
  settingsHome();
  ASSERT_TRUE(harness_.clickOn(&home_->genKeyBtn));
  harness_.frame(ui());
  harness_.frame(ui());
  const std::string key = home_->genKey;
  ASSERT_EQ(key.size(), 19u) << "Random made a key";
  ASSERT_EQ(board_.currentText(), key) << "the key is on the clipboard";

  const uint64_t stepsBefore = parts(*app).clip().steps();
  std::this_thread::sleep_for(kWatch);
  EXPECT_GE(parts(*app).clip().steps(), stepsBefore + 3) << "the loop looked at the clipboard meanwhile";
  EXPECT_EQ(clipboardMessagesHolding(key), 0u) << "the key went to the host";

  // What the user copies next still goes: the loop was live all along.
  ASSERT_TRUE(clip_.SetText("after the key"));
  EXPECT_TRUE(host_->log().waitFor(
      [](const fakehost::LogEntry& e) {
        return e.direction == fakehost::Direction::In && e.kind() == "clipboard" && e.msg->Text == "after the key";
      },
      10s));
  EXPECT_EQ(clipboardMessagesHolding(key), 0u);
}

}  // namespace
}  // namespace viewerapp::testing_support
