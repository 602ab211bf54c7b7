// Another viewer program stopped in the middle of a save: it holds a lock file (the preferences'
// or desktop.json's) from its start until it is let go or the object goes. The includer's test
// target names the program (ZVN_PREFSSAVE_PROGRAM, zvn_test_programs in CMakeLists.txt).
//
//   LockHolder held(store.path() + kPrefsLockSuffix);
//   ... saves meet a held lock ...
//   held.letGo();
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "base/process.h"
#include "support/eventually.h"
#include "support/test_programs.h"

namespace viewerapp::testing_support {

class LockHolder {
 public:
  explicit LockHolder(const std::string& lockFile) {
    std::filesystem::create_directories(std::filesystem::path(lockFile).parent_path());
    base::ProcessOptions holding;
    holding.argv = {ZVN_PREFSSAVE_PROGRAM, "--hold", lockFile};
    holding.stdinMode = base::StdinMode::Pipe;
    auto spawned = base::Process::spawn(holding);
    if (!spawned) {
      ADD_FAILURE() << spawned.error().text();
      return;
    }
    process_ = std::move(*spawned);
    held_ = testsupport::eventually([&] { return process_->output() == "held\n"; }, std::chrono::seconds(20),
                                    std::chrono::milliseconds(5));
    EXPECT_TRUE(held_) << lockFile << ": " << process_->output();
  }
  ~LockHolder() { letGo(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool held() const { return held_; }

  void letGo() {
    if (!process_) return;
    process_->closeStdin();
    auto ended = process_->wait(std::chrono::seconds(20));
    EXPECT_TRUE(ended && ended->success()) << process_->output();
    process_.reset();
  }

 private:
  std::unique_ptr<base::Process> process_;
  bool held_ = false;
};

}  // namespace viewerapp::testing_support
