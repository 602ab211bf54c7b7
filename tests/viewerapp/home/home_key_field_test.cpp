// The home's key field across two machines: a person connects to one host with its key,
// disconnects, types another host's address and that host's key, and connects again. Two fake
// remote hosts with keys of their own on loopback; the home on the headless harness opens real
// sessions, as the window does (the typed key handed to the tab's session).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fakehost/fake_host.h"
#include "gx/headless.h"
#include "support/temp_dir.h"
#include "theme/theme_state.h"
#include "viewerapp/home/home_options_fixture.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/session/media_fixture.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp::testing_support {
namespace {

using namespace std::chrono_literals;

constexpr const char* kKeyOfA = "135791";
constexpr const char* kKeyOfB = "K7QM-4TZD-9WRC-HX2P";

class HomeKeyFieldTest : public SessionTest {
 protected:
  void TearDown() override {
    home_.reset();
    endSessions();
    for (auto& host : hosts_) host->stop();
  }

  // A remote host on loopback that takes only its own key; its address as a person types it.
  std::string startHost(const char* key) {
    fakehost::Options options;
    options.key = key;
    auto host = fakehost::FakeHost::start(options);
    EXPECT_TRUE(host) << host.error().text();
    if (!host) return "";
    hosts_.push_back(std::move(*host));
    return "127.0.0.1:" + std::to_string(hosts_.back()->port());
  }

  void makeHome() {
    theme::ThemeOptions themeOptions;
    themeOptions.dataPath = [dir = temp_.path()](std::string_view name) { return dir + "/" + std::string(name); };
    themeOptions.probe = [] { return theme::Appearance::Dark; };
    theme_ = std::make_unique<theme::ThemeState>(themeOptions);
    zvnHomeOptions o;
    o.services.prefsFile = temp_.file("config/ZVN/desktop.json");
    o.services.clock = &harness_.clock();
    o.services.userE2EKey = [this] { return keys_.e2eKeys()->def; };
    o.services.e2eKeyFor = [this](const std::string& target) { return keys_.e2eKeyForHost(target); };
    o.theme = theme_.get();
    o.hostAvailable = [] { return false; };
    leaveSettingsAlone(o);
    // What the window does with a probed target: a tab whose session uses the typed key.
    auto open = [this](const std::string& target, const std::string& key) {
      const auto [host, port] = splitZVNTarget(target);
      auto app = makeApp(host, port, services());
      app->useKey(key);
      ASSERT_TRUE(base::go("connect", [app] { app->connect(); }));
      opened_.push_back(app);
    };
    home_ = newZVNHome([] {}, open, o);
    frame();
  }

  gx::FrameHandler ui() {
    return [this](gx::Frame& f) { home_->layout(f.context()); };
  }
  void frame() { harness_.frame(ui()); }
  void settle() { harness_.settle(ui()); }
  void clickOn(gx::Tag tag) {
    auto clicked = harness_.clickOn(tag);
    ASSERT_TRUE(clicked) << clicked.error().text();
    settle();
  }
  // A click into the field, then what is typed, as a person does it.
  void typeInto(zvnInput& field, std::string_view text) {
    clickOn(field.editor.tag());
    harness_.type(text);
    settle();
  }
  // "Connect", the probe, and the frame that hands the target to the window: the session opened.
  std::shared_ptr<App> connect() {
    const size_t before = opened_.size();
    clickOn(&home_->connectBtn);
    EXPECT_TRUE(eventually([&] { return !home_->state->frame().dialing; }, 10s)) << "the probe ended";
    frame();
    EXPECT_EQ(opened_.size(), before + 1) << "a session was opened; the home says: " << home_->connectErr;
    return opened_.size() == before + 1 ? opened_.back() : nullptr;
  }

  testsupport::TempDir temp_;
  gx::Harness harness_{gx::Harness::Options{.size = {1040, 760}}};
  std::vector<std::unique_ptr<fakehost::FakeHost>> hosts_;
  std::unique_ptr<theme::ThemeState> theme_;
  std::unique_ptr<zvnHome> home_;
  std::vector<std::shared_ptr<App>> opened_;
};

TEST_F(HomeKeyFieldTest, AKeyTypedForAnotherMachineIsReplacedByTheNextMachinesKey) {
  const std::string hostA = startHost(kKeyOfA);
  const std::string hostB = startHost(kKeyOfB);
  ASSERT_FALSE(hostA.empty() || hostB.empty());
  makeHome();

  typeInto(home_->targetEd, hostA);
  typeInto(home_->keyEd, kKeyOfA);
  ASSERT_EQ(home_->keyEd.editor.text(), kKeyOfA) << "the filled-in key was replaced";
  auto first = connect();
  ASSERT_TRUE(first);
  ASSERT_TRUE(eventually([&] { return first->state() == kStateConnected; }, 20s)) << first->errMsg();
  first->disconnect();

  // The other machine's address in place of the first one's, then its key.
  clickOn(home_->targetEd.editor.tag());
  for (size_t i = 0; i < hostA.size(); ++i) harness_.key(gx::Key::Backspace);
  harness_.settle(ui(), int(hostA.size()) + 8);  // one key a frame
  harness_.type(hostB);
  settle();
  ASSERT_EQ(home_->targetEd.editor.text(), hostB);
  typeInto(home_->keyEd, kKeyOfB);
  EXPECT_EQ(home_->keyEd.editor.text(), kKeyOfB) << "typed onto the key of " << hostA;

  auto second = connect();
  ASSERT_TRUE(second);
  EXPECT_TRUE(eventually([&] { return second->state() == kStateConnected; }, 20s)) << second->errMsg();
  EXPECT_EQ(second->targetName(), hostB);

  // The next start offers the key that keyed the link, for the machine it keyed.
  ASSERT_TRUE(home_->state->waitForSaves(10s));
  home_.reset();
  makeHome();
  EXPECT_EQ(home_->targetEd.editor.text(), hostB);
  EXPECT_EQ(home_->keyEd.editor.text(), kKeyOfB);
}

// Without a Connect in between: a key typed while the target field names one machine is that
// machine's, so the key typed after the target was changed to another replaces it. A key typed
// before any target is the target's typed next, and is not replaced.
TEST_F(HomeKeyFieldTest, AKeyTypedForOneAddressIsReplacedOnceTheAddressChanges) {
  makeHome();
  typeInto(home_->targetEd, "10.0.0.7");
  typeInto(home_->keyEd, kKeyOfA);
  ASSERT_EQ(home_->keyEd.editor.text(), kKeyOfA) << "the filled-in key was replaced";
  clickOn(home_->targetEd.editor.tag());
  harness_.key(gx::Key::Backspace);
  harness_.settle(ui(), 8);
  harness_.type("8");
  settle();
  ASSERT_EQ(home_->targetEd.editor.text(), "10.0.0.8");
  typeInto(home_->keyEd, kKeyOfB);
  EXPECT_EQ(home_->keyEd.editor.text(), kKeyOfB) << "typed onto the key typed for 10.0.0.7";

  // The target cleared, a key typed, then the target: the key stays.
  clickOn(home_->targetEd.editor.tag());
  for (int i = 0; i < 8; ++i) harness_.key(gx::Key::Backspace);
  harness_.settle(ui(), 24);  // one key a frame
  ASSERT_EQ(home_->targetEd.editor.text(), "");
  typeInto(home_->keyEd, "-more");
  const std::string typed = home_->keyEd.editor.text();
  typeInto(home_->targetEd, "10.0.0.9");
  typeInto(home_->keyEd, "X");
  EXPECT_EQ(home_->keyEd.editor.text().size(), typed.size() + 1) << "a key typed with no target is the next target's";
}

}  // namespace
}  // namespace viewerapp::testing_support
