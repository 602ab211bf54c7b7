// platform::FakeOpener: records what it was asked to open, after the same refusals as the real
// opener (so a test sees what a person would have had opened), and starts nothing.
// Thread-safe: mutex_ guards every field.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/opener.h"

namespace platform {

class FakeOpener final : public Opener {
 public:
  base::Status openPath(const std::string& path) override {
    ZVN_TRY_VOID(checkOpenPath(path));
    std::lock_guard lock(mutex_);
    opened_.push_back(path);
    return base::ok();
  }
  base::Status openLink(const std::string& url) override {
    ZVN_TRY_VOID(checkOpenLink(url));
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return base::ok();
  }
  // Everything opened so far, in order.
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

}  // namespace platform
