// A preference store over a temporary file and a fake credential store, with HOME, the config
// folder and TMPDIR pointed at the temporary folder so nothing touches the real home. A store
// sets the process's language as it reads or changes it: the fixture puts back the language it
// found, so a test that picks another never changes what the tests after it see. The stores a
// test makes share one calendar clock that moves a microsecond at every reading, as programs on
// one machine share its clock: writes are stamped in the order they are made, alike in every run.
#pragma once

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake_credential_store.h"
#include "support/temp_dir.h"
#include "uitext/uitext.h"
#include "viewerapp/session/prefs_store.h"

namespace viewerapp::testing_support {

class TickingWallClock final : public base::Clock {
 public:
  static constexpr int64_t kStartMicros = 1'700'000'000'000'000;
  base::SteadyTime now() const override { return std::chrono::steady_clock::now(); }
  base::WallTime wallNow() const override {
    return base::WallTime(std::chrono::microseconds(kStartMicros + ticks_.fetch_add(1)));
  }
  base::RealTime realDeadline(base::SteadyTime deadline) const override { return deadline; }

 private:
  mutable std::atomic<int64_t> ticks_{0};
};

inline BookEntry entry(std::string addr, std::string name) {
  BookEntry out;
  out.addr = std::move(addr);
  out.name = std::move(name);
  return out;
}

class PrefsTest : public ::testing::Test {
 protected:
  PrefsTest()
      : home_("HOME", temp_.path()),
        config_("XDG_CONFIG_HOME", temp_.file("config")),
        tmp_("TMPDIR", temp_.file("tmp")),
        credentials_(std::make_shared<platform::FakeCredentialStore>()) {
    std::filesystem::create_directories(temp_.file("config"));
    std::filesystem::create_directories(temp_.file("tmp"));
    store_ = makeStore();
  }
  ~PrefsTest() override { uitext::Set(languageBefore_); }

  std::unique_ptr<PrefsStore> makeStore() {
    PrefsStoreOptions options;
    options.path = path();
    options.credentials = credentials_;
    options.setQuiet = [this](bool on) { quietCalls_.push_back(on); };
    options.clock = &clock_;
    return std::make_unique<PrefsStore>(std::move(options));
  }

  // A store over the real secrets file at `secrets`, whose failed saves are added to `reported`.
  std::unique_ptr<PrefsStore> storeOverSecretsFile(const std::string& secrets, std::vector<base::SavedThing>& reported) {
    PrefsStoreOptions options;
    options.path = path();
    options.credentials = platform::newFileCredentialStore(secrets);
    options.setQuiet = [](bool) {};
    options.reportSaveFailure = [&reported](base::SavedThing thing, const base::Error&) { reported.push_back(thing); };
    options.clock = &clock_;
    return std::make_unique<PrefsStore>(std::move(options));
  }

  std::string path() const { return temp_.file("config/qvr-viewer-prefs.json"); }

  void writePrefsFile(const std::string& text) { std::ofstream(path(), std::ios::binary) << text; }

  // Waits (bounded) for the saves a store's setters make in the background.
  static ::testing::AssertionResult saved(PrefsStore& store) {
    if (store.waitForSaves(std::chrono::seconds(20))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the background saves did not end";
  }

  std::string readPrefsFile() const {
    std::ifstream in(path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }

  const std::string languageBefore_{uitext::Current()};
  TickingWallClock clock_;
  testsupport::TempDir temp_;
  testsupport::ScopedEnv home_;
  testsupport::ScopedEnv config_;
  testsupport::ScopedEnv tmp_;
  std::shared_ptr<platform::FakeCredentialStore> credentials_;
  std::vector<bool> quietCalls_;
  std::unique_ptr<PrefsStore> store_;
};

}  // namespace viewerapp::testing_support
