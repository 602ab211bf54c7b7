// A session with its real clipboard sync (the process's clipboard, on the test's X display)
// against the fake host on loopback, with stores of its own in a temporary home.
//
//   auto host = fakehost::FakeHost::start(hostOptions(script));
//   Connected run = connect(**host);                 // waits until the host has accepted
//   ASSERT_TRUE(run.session) << run.why;
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/task.h"
#include "fakehost/fake_host.h"
#include "platform/fake_credential_store.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "viewerapp/launch/session_parts.h"
#include "viewerapp/session/app.h"

namespace viewerapp {

class ClipboardSessionFixture : public ::testing::Test {
 protected:
  static constexpr std::string_view kKey = "246810";
  // A key exchange and a consent on a loaded machine under the sanitizers.
  static constexpr auto kConnectLimit = std::chrono::seconds(30);

  ClipboardSessionFixture() : config_("XDG_CONFIG_HOME", temp_.file("config")), home_("HOME", temp_.path()) {
    std::filesystem::create_directories(temp_.file("config"));
    PrefsStoreOptions prefsOptions;
    prefsOptions.path = temp_.file("prefs.json");
    prefsOptions.credentials = std::make_shared<platform::FakeCredentialStore>();
    prefsOptions.setQuiet = [](bool) {};
    prefs_ = std::make_unique<PrefsStore>(std::move(prefsOptions));
    keys_ = std::make_unique<KeyStore>(*prefs_);
  }

  static fakehost::Options hostOptions(fakehost::Script script = {}) {
    fakehost::Options options;
    options.key = std::string(kKey);
    options.script = std::move(script);
    return options;
  }

  // A session of the program's own parts to the host, dialled on a task of its own.
  std::shared_ptr<App> dial(const fakehost::FakeHost& host) {
    AppServices services;
    services.prefs = prefs_.get();
    services.keys = keys_.get();
    services.registry = &registry_;
    services.quiet = [](std::string_view) {};
    std::shared_ptr<App> session = newSessionWithParts("127.0.0.1", host.port(), "clipboard-test", true, services).app;
    session->setE2EKeyForHost(session->targetName(), kKey);
    EXPECT_TRUE(base::go("connect", [session] { session->connect(); }));
    return session;
  }

  static bool connected(App& session) {
    return testsupport::eventually([&] { return session.state() == kStateConnected; }, kConnectLimit,
                                   std::chrono::milliseconds(5));
  }

  // However a test ends, its session ends before the stores it uses.
  struct Ending {
    std::shared_ptr<App> session;
    ~Ending() {
      session->disconnect();
      (void)base::waitForBackgroundTasks(std::chrono::seconds(10));
    }
  };

  testsupport::TempDir temp_;
  testsupport::ScopedEnv config_;
  testsupport::ScopedEnv home_;
  std::unique_ptr<PrefsStore> prefs_;
  std::unique_ptr<KeyStore> keys_;
  LiveRegistry registry_;
};

}  // namespace viewerapp
