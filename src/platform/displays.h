// platform::Displays: the local displays — how many, and where each lies on the desktop in
// global points with the origin at the top-left corner of the main display (index 0) and y
// growing downwards; a display left of or above the main one has negative coordinates.
//
// Implementations are readable from any thread. PublishedDisplays holds a list that the window
// layer refreshes on the main thread from the toolkit's monitors (the GLFW-backed source comes
// with the desk window); FakeDisplays (tests/standins/platform) serves tests.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

struct DisplayRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  bool operator==(const DisplayRect&) const = default;
};

class Displays {
 public:
  virtual ~Displays() = default;
  // The number of active displays; 0 when they cannot be read.
  virtual int count() const = 0;
  // The bounds of display index (0 ≤ index < count()); false when that display cannot be read.
  virtual bool bounds(int index, DisplayRect& out) const = 0;
};

// A list published by its owner (the main thread) and read by anyone.
// Thread-safe: mutex_ guards displays_.
class PublishedDisplays final : public Displays {
 public:
  void publish(std::vector<DisplayRect> displays) {
    std::lock_guard lock(mutex_);
    displays_ = std::move(displays);
  }
  int count() const override {
    std::lock_guard lock(mutex_);
    return static_cast<int>(displays_.size());
  }
  bool bounds(int index, DisplayRect& out) const override {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(displays_.size())) return false;
    out = displays_[static_cast<size_t>(index)];
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<DisplayRect> displays_;
};

}  // namespace platform
