// A home state bound to a fake portal (HTTPS on loopback, its own certificate authority) and to
// viewer preferences over a temporary file, with the quiet log on and stderr captured so that a
// test can check, after its scenario, that no secret reached either.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appdir/appdir.h"
#include "dbg/quiet.h"
#include "fakeportal/fake_portal.h"
#include "platform/fake_credential_store.h"
#include "viewerapp/home/home_fixture.h"
#include "viewerapp/session/prefs_store.h"

namespace viewerapp::home_testing {

class AccountTest : public HomeTest {
 protected:
  AccountTest()
      : home_("HOME", temp_.path()),
        config_("XDG_CONFIG_HOME", temp_.file("config")),
        data_("XDG_DATA_HOME", temp_.file("data")) {
    std::filesystem::create_directories(temp_.file("pki"));
    auto portal = fakeportal::FakePortal::start(temp_.file("pki"));
    if (!portal) throw std::runtime_error(portal.error().text());
    portal_ = std::move(*portal);
    services_.portalEndpoint = portal_->endpoint();
    services_.portalCAFile = portal_->pki().caFile;
    services_.accountRefresh = nullptr;  // the real refresh
    PrefsStoreOptions options;
    options.path = temp_.file("config/viewer-prefs.json");
    options.credentials = std::make_shared<platform::FakeCredentialStore>();
    viewerPrefs_ = std::make_unique<PrefsStore>(std::move(options));
    services_.viewerPrefs = viewerPrefs_.get();
    dbg::SetQuiet(true);
    testing::internal::CaptureStderr();
  }

  ~AccountTest() override {
    state_.reset();  // its tasks use the portal and the viewer preferences
    if (!stderrTaken_) (void)testing::internal::GetCapturedStderr();
    dbg::SetQuiet(false);
  }

  // Every secret of the scenario is absent from the quiet log and from stderr.
  void expectNoSecrets(const std::vector<std::string>& secrets) {
    state_.reset();
    const std::string err = testing::internal::GetCapturedStderr();
    stderrTaken_ = true;
    const std::string log = readText(appdir::Path(dbg::kLogName));
    for (const std::string& secret : secrets) {
      if (secret.empty()) continue;
      EXPECT_EQ(err.find(secret), std::string::npos) << "stderr holds a secret: " << err;
      EXPECT_EQ(log.find(secret), std::string::npos) << "the quiet log holds a secret: " << log;
    }
  }

  // A signed-in desktop.json before the state is made.
  void storeAccount(const std::string& email, const std::string& key, const std::string& company) {
    zvnHomePrefs prefs;
    prefs.Account = {email, key, company};
    ASSERT_TRUE(saveZVNHomePrefs(prefs, prefsFile()));
  }

  zvnAccount storedAccount() const { return loadZVNHomePrefs(prefsFile()).Account; }
  zvnAccount shownAccount() const { return state_->frame().prefs.Account; }
  std::string relayAccount() {
    const auto accounts = relayAccounts();
    return accounts.empty() ? std::string("<never set>") : accounts.back();
  }

  static std::string hostName() {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return "";
    return buffer;
  }

  testsupport::ScopedEnv home_, config_, data_;
  std::unique_ptr<fakeportal::FakePortal> portal_;
  std::unique_ptr<PrefsStore> viewerPrefs_;
  bool stderrTaken_ = false;
};

}  // namespace viewerapp::home_testing
