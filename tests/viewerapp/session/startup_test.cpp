/*
 * Runs Start against fake services that write each call as a line of text, then compares the whole
 * list, so a missing, extra or reordered step fails. The fixture's start builds the services and a
 * fixed context, and the lines land in calls_, which outlives the services and grows over several
 * starts in one test. One test uses a real preferences store instead, to read the quiet log that
 * Start writes. The plain tests at the end cover the helpers for the executable path, the open
 * mode and the first window size.
 */
#include "viewerapp/session/startup.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/files.h"
#include "dbg/quiet.h"
#include "viewerapp/session/device_id.h"
#include "viewerapp/session/prefs_fixture.h"

namespace viewerapp {
namespace {

namespace fs = std::filesystem;

// Carries just the host that newTab settled on. Later calls print it, which is how the expected
// lines show that the same tab reached connect and the window.
class RecordedTab : public FirstTab {
 public:
  explicit RecordedTab(std::string host) : host_(std::move(host)) {}
  std::string host() const override { return host_; }

 private:
  std::string host_;
};

// Records every call in order; tasks run inline so the order is the order of Start.
class RecordingServices : public StartupServices {
 public:
  // Keeps a reference, so the list must outlive this object; the caller can still read it once the
  // services are gone.
  explicit RecordingServices(std::vector<std::string>& calls) : calls_(calls) {}
  base::Status startTask(std::string name, std::function<void()> body) override {
    calls_.push_back("task " + name);
    // The body runs before startTask returns, so its own lines follow directly behind the "task"
    // line.
    body();
    return base::ok();
  }
  void clearRelayEndpoints() override { calls_.push_back("clear relay"); }
  void loadTheme(const std::function<std::optional<int>()>& fallback) override {
    // The fallback is called here on purpose: its answer is part of the record. A stored
    // "dark":false gives "theme 1", and no stored choice gives "theme none".
    const auto mode = fallback();
    calls_.push_back("theme " + (mode ? std::to_string(*mode) : std::string("none")));
  }
  void resetWindowGeometry() override { calls_.push_back("reset window"); }
  void admitThroughFirewall(const std::string& executable, std::span<const FirewallRule> rules) override {
    std::string text = "firewall " + executable;
    for (const auto& rule : rules) text += " " + std::string(rule.protocol) + "/" + std::to_string(rule.port);
    calls_.push_back(text);
  }
  void runUpdateChecker() override { calls_.push_back("update checker"); }
  void prewarmGateway() override { calls_.push_back("prewarm gateway"); }
  std::shared_ptr<FirstTab> newTab(const std::string& host, int port, bool control) override {
    calls_.push_back("new tab '" + host + "' " + std::to_string(port) + (control ? " control" : " view"));
    // The session resolves an empty host the way a new session does: the stored one, then loopback.
    return std::make_shared<RecordedTab>(host.empty() ? "127.0.0.1" : host);
  }
  void setE2EKeyForHost(const std::string& host, const std::string& key) override {
    calls_.push_back("e2e key for " + host + " = " + key);
  }
  void connect(const std::shared_ptr<FirstTab>& tab) override { calls_.push_back("connect " + tab->host()); }
  void openDeskWindow(const StartOpts& opts, bool withHome, const std::shared_ptr<FirstTab>& tab) override {
    calls_.push_back(std::string("desk window home=") + (withHome ? "yes" : "no") + " tab=" + (tab ? tab->host() : "none") +
                     (opts.view ? " view" : ""));
  }
  void runMainLoop() override { calls_.push_back("main loop"); }

 private:
  std::vector<std::string>& calls_;
};

class StartupTest : public testing_support::PrefsTest {
 protected:
  StartResult start(std::vector<std::string> args) {
    RecordingServices services(calls_);
    StartContext context;
    context.prefs = store_.get();
    context.deviceIDPath = temp_.file("config/qvr-viewer-id");
    // Fixed bytes make the device id predictable: eight bytes of 0x11 print as the sixteen ones in
    // "viewer-1111111111111111".
    context.random = [](size_t count) -> base::Result<std::string> { return std::string(count, '\x11'); };
    // Relative on purpose: joined with startDir it must reach the firewall call as
    // /opt/zvn/bin/zvn-viewer.
    context.executablePath = "./bin/zvn-viewer";
    context.startDir = "/opt/zvn";
    return Start(services, args, true, context);
  }

  std::vector<std::string> calls_;
};

// The stretch shared by the successful starts, between the steps that follow the command line and
// the first tab. As task bodies run inline, the list alone can't tell whether the prewarm belongs
// to the update-checker task.
const std::vector<std::string> kBackground = {
    "task firewall-admit", "firewall /opt/zvn/bin/zvn-viewer TCP/9150 UDP/9150 UDP/9152 UDP/9155",
    "task update-checker", "update checker", "prewarm gateway"};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST_F(StartupTest, OrderWithoutFlags) {
  writePrefsFile(R"({"relay":"custom.example:443","quietLog":true,"dark":false})");
  const StartResult result = start({});
  ASSERT_FALSE(result.exitCode);
  EXPECT_EQ(quietCalls_, (std::vector<bool>{true})) << "the quiet log is switched first";
  EXPECT_EQ(calls_, concat({{"clear relay", "theme 1"}, kBackground, {"task desk-window", "desk window home=yes tab=none"}}));
  // The fake's clearRelayEndpoints merely logs, so the emptied preference is not its doing.
  EXPECT_EQ(store_->readPrefsRaw().relay, "") << "a custom relay is forgotten";
  EXPECT_EQ(result.deviceID, "viewer-1111111111111111");
  EXPECT_EQ(processDeviceID(), result.deviceID);
}

TEST_F(StartupTest, FirstTabCases) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> tabCalls;
    std::string window;
  } cases[] = {
      {{"-connect"}, {"new tab '' 0 control", "task first-connect", "connect 127.0.0.1"}, "desk window home=yes tab=127.0.0.1"},
      {{"-host", " \t "}, {}, "desk window home=yes tab=none"},
      {{"-host", "1234567890", "-port", "9150", "-view"}, {"new tab '1234567890' 9150 view"},
       "desk window home=yes tab=1234567890 view"},
      {{"-e2e", "s3cret", "-connect"},
       {"new tab '' 0 control", "e2e key for 127.0.0.1 = s3cret", "task first-connect", "connect 127.0.0.1"},
       "desk window home=yes tab=127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The list grows with each start, so every row begins with an empty one.
    calls_.clear();
    ASSERT_FALSE(start(c.args).exitCode);
    EXPECT_EQ(calls_, concat({{"clear relay", "theme none"}, kBackground, c.tabCalls, {"task desk-window", c.window}}));
  }
}

TEST_F(StartupTest, ResetWindowComesRightAfterTheCommandLine) {
  ASSERT_FALSE(start({"-resetwindow"}).exitCode);
  // The saved geometry is dropped before the desk-window task runs, so the window can't open with
  // the old size.
  EXPECT_EQ(calls_, concat({{"clear relay", "theme none", "reset window"}, kBackground,
                            {"task desk-window", "desk window home=yes tab=none"}}));
}

TEST_F(StartupTest, HelpAndBadFlagsEndBeforeTheDeviceId) {
  const StartResult help = start({"-h"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("-resetwindow"), std::string::npos);
  const StartResult bad = start({"-nope"});
  EXPECT_EQ(bad.exitCode, 2);
  // Two starts with no clear between them give the pair twice: relay and theme are handled before
  // the flags are judged, and nothing after that point runs.
  EXPECT_EQ(calls_, (std::vector<std::string>{"clear relay", "theme none", "clear relay", "theme none"}));
  EXPECT_FALSE(fs::exists(temp_.file("config/qvr-viewer-id")));
}

TEST_F(StartupTest, StartLineInTheQuietLogNamesNoArgument) {
  PrefsStoreOptions options;
  options.path = path();
  options.credentials = credentials_;  // the real quiet log switch this time
  PrefsStore store(std::move(options));
  ASSERT_TRUE(store.savePrefsField([](Prefs& p) { p.quietLog = true; }));

  RecordingServices services(calls_);
  StartContext context;
  context.prefs = &store;
  context.deviceIDPath = temp_.file("config/qvr-viewer-id");
  const std::vector<std::string> args = {"-e2e", "TOPSECRET", "-host", "10.9.8.7"};
  ASSERT_FALSE(Start(services, args, true, context).exitCode);
  // The switch is global to the process and would otherwise stay on for the tests that follow.
  dbg::SetQuiet(false);

  std::ifstream in(temp_.file("config/ZVN/quiet.log"));
  std::stringstream text;
  text << in.rdbuf();
  // The leading "] " leaves the line's prefix open, while the newline pins its end, so nothing may
  // be appended after embedded-host=false.
  EXPECT_NE(text.str().find("] viewer start v3.0.35 linux embedded-host=false\n"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("TOPSECRET"), std::string::npos);
  EXPECT_EQ(text.str().find("10.9.8.7"), std::string::npos);
}

TEST(Startup, ExecutablePath) {
  EXPECT_EQ(absoluteExecutablePath("/usr/bin/zvn-viewer", "/x"), "/usr/bin/zvn-viewer");
  EXPECT_EQ(absoluteExecutablePath("./zvn-viewer", "/home/u"), "/home/u/zvn-viewer");
  EXPECT_EQ(absoluteExecutablePath("build/zvn-viewer", "/src"), "/src/build/zvn-viewer");
  // An unknown path stays empty; joining it would pass the start directory off as the program.
  EXPECT_EQ(absoluteExecutablePath("", "/src"), "");
}

// A reset beats the stored "windowed" and opens full screen. A stored "fullscreen" is kept when
// the program connects at once and drops to "maximized" otherwise. opensMaximized lifts "windowed"
// to "maximized", and with nothing stored the mode is "windowed" even when connecting at once.
TEST(Startup, OpenMode) {
  struct Case {
    const char* stored;
    bool autoConnect, reset, opensMaximized;
    const char* want;
  } cases[] = {
      {"windowed", false, true, false, "fullscreen"},   {"fullscreen", true, false, false, "fullscreen"},
      {"fullscreen", false, false, false, "maximized"}, {"maximized", false, false, false, "maximized"},
      {"windowed", false, false, true, "maximized"},    {"", true, false, false, "windowed"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(viewerOpenMode(c.stored, c.autoConnect, c.reset, c.opensMaximized), c.want)
        << c.stored << " auto=" << c.autoConnect << " reset=" << c.reset << " max=" << c.opensMaximized;
}

// A remembered 1500x900 wins over the 800x600 offered beside it. Without one, 800x600 is taken as
// it is, but a width of 470 or a height of 8001 is out of range and the whole pair is replaced by
// 1040x680, not just the bad side. The false flag gives that default even for a good pair.
TEST(Startup, FirstWindowSize) {
  EXPECT_EQ(firstWindowSize(WindowSize{1500, 900}, true, 800, 600), (WindowSize{1500, 900}));
  EXPECT_EQ(firstWindowSize(std::nullopt, true, 800, 600), (WindowSize{800, 600}));
  EXPECT_EQ(firstWindowSize(std::nullopt, true, 470, 600), (WindowSize{1040, 680}));
  EXPECT_EQ(firstWindowSize(std::nullopt, true, 800, 8001), (WindowSize{1040, 680}));
  EXPECT_EQ(firstWindowSize(std::nullopt, false, 800, 600), (WindowSize{1040, 680}));
}

}  // namespace
}  // namespace viewerapp
