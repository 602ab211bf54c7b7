// platform::FakeDisplays: displays for tests, with the failures a real display list can have.
// Thread-safe: mutex_ guards every field.
#pragma once

#include <mutex>
#include <set>
#include <vector>

#include "platform/displays.h"

namespace platform {

class FakeDisplays final : public Displays {
 public:
  FakeDisplays() = default;
  explicit FakeDisplays(std::vector<DisplayRect> displays) : displays_(std::move(displays)) {}

  void set(std::vector<DisplayRect> displays) {
    std::lock_guard lock(mutex_);
    displays_ = std::move(displays);
  }
  // The list cannot be read: count() gives 0.
  void failList(bool fail) {
    std::lock_guard lock(mutex_);
    listFails_ = fail;
  }
  // One display's bounds cannot be read.
  void failBounds(int index) {
    std::lock_guard lock(mutex_);
    unreadable_.insert(index);
  }

  int count() const override {
    std::lock_guard lock(mutex_);
    return listFails_ ? 0 : static_cast<int>(displays_.size());
  }
  bool bounds(int index, DisplayRect& out) const override {
    std::lock_guard lock(mutex_);
    if (listFails_ || index < 0 || index >= static_cast<int>(displays_.size())) return false;
    if (unreadable_.count(index) != 0) return false;
    out = displays_[static_cast<size_t>(index)];
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<DisplayRect> displays_;
  std::set<int> unreadable_;
  bool listFails_ = false;
};

}  // namespace platform
