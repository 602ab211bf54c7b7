// A home state over a temporary preferences file and a fake local host program on an ephemeral
// loopback port, with fakes for every outside service and a count of redraw requests.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakelocalhost/fake_local_host.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "viewerapp/home/home_state.h"

namespace viewerapp::home_testing {

using namespace std::chrono_literals;

// Polls pred every 5 ms until it holds or the limit passes; returns pred().
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s) {
  return testsupport::eventually(pred, limit, 5ms);
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline void writeText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A loopback port with nothing listening on it (bound once, then released).
uint16_t unusedLoopbackPort();

class HomeTest : public ::testing::Test {
 protected:
  HomeTest() {
    auto host = fakelocalhost::FakeLocalHost::start();
    if (!host) throw std::runtime_error(host.error().text());
    host_ = std::move(*host);
    services_.hostAPIBase = host_->baseURL();
    services_.prefsFile = temp_.file("config/ZVN/desktop.json");
    services_.userE2EKey = [this] { return userKey_; };
    // No key stored for any target: a connection uses the user's own default, else the built-in.
    services_.e2eKeyFor = [this](const std::string&) { return userKey_.empty() ? std::string(kBuiltInE2EKey) : userKey_; };
    services_.setRelayAccount = [this](const std::string& key) {
      std::lock_guard lock(mutex_);
      relayAccounts_.push_back(key);
    };
    services_.accountRefresh = [this](zvnHomeState&, std::stop_token) { accountRefreshes_.fetch_add(1); };
    services_.timings.hostPollTimeout = 800ms;
    services_.timings.hostActionTimeout = 1500ms;
  }

  zvnHomeState& makeState() {
    state_ = zvnHomeState::create([this] { invalidations_.fetch_add(1); }, services_);
    return *state_;
  }

  std::string prefsFile() const { return services_.prefsFile; }
  std::string userKey_;  // the user's own default end-to-end key; none unless a test sets one

  std::vector<std::string> relayAccounts() {
    std::lock_guard lock(mutex_);
    return relayAccounts_;
  }

  testsupport::TempDir temp_;
  std::unique_ptr<fakelocalhost::FakeLocalHost> host_;
  zvnHomeServices services_;
  std::unique_ptr<zvnHomeState> state_;
  std::atomic<int> invalidations_{0};
  std::atomic<int> accountRefreshes_{0};
  std::mutex mutex_;
  std::vector<std::string> relayAccounts_;
};

}  // namespace viewerapp::home_testing
