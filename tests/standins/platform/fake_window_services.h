// platform::FakeWindowServices: windows, screens and a pointer for tests, in bottom-left
// coordinates like the real services. setFrame moves the window and counts the call.
// Thread-safe: mutex_ guards every field.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/window_services.h"

namespace platform {

// The setters replace whole values and the getters hand out copies made under the lock, so a list
// a test already holds does not change when setFrame later moves a window.
class FakeWindowServices final : public WindowServices {
 public:
  void setWindows(std::vector<WindowInfo> windows) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(windows);
  }
  // The number is not checked against windows_, so keyWindow() can name a window for which
  // window() gives nullopt. setWindows leaves it as it was.
  void setKeyWindow(int number) {
    std::lock_guard lock(mutex_);
    key_ = number;
  }
  void setScreens(std::vector<FrameRect> screens) {
    std::lock_guard lock(mutex_);
    screens_ = std::move(screens);
  }
  void setMouse(PointD location) {
    std::lock_guard lock(mutex_);
    mouse_ = location;
  }
  // setFrame fails (the window system stopped).
  void failSetFrame(bool fail) {
    std::lock_guard lock(mutex_);
    failSetFrame_ = fail;
  }
  int setFrameCalls() const {
    std::lock_guard lock(mutex_);
    return setFrameCalls_;
  }

  std::vector<WindowInfo> windows() const override {
    std::lock_guard lock(mutex_);
    return windows_;
  }
  std::optional<WindowInfo> window(int number) const override {
    std::lock_guard lock(mutex_);
    // With two entries of the same number the first one wins, here and in setFrame, so both work
    // on the same window.
    const auto found = std::find_if(windows_.begin(), windows_.end(), [&](const WindowInfo& w) { return w.number == number; });
    if (found == windows_.end()) return std::nullopt;
    return *found;
  }
  int keyWindow() const override {
    std::lock_guard lock(mutex_);
    return key_;
  }
  std::vector<FrameRect> screens() const override {
    std::lock_guard lock(mutex_);
    return screens_;
  }
  PointD mouseLocation() const override {
    std::lock_guard lock(mutex_);
    return mouse_;
  }
  bool setFrame(int number, const FrameRect& frame) override {
    std::lock_guard lock(mutex_);
    // Counted before the failure switch and the search, so refused calls count too: with windows 1
    // and 2, setFrame(3, ...) returns false and still raises the count by one.
    ++setFrameCalls_;
    if (failSetFrame_) return false;
    for (WindowInfo& w : windows_) {
      if (w.number != number) continue;
      // The frame is stored as given, without fitting it to screens_.
      w.frame = frame;
      return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<WindowInfo> windows_;
  int key_ = 0;
  std::vector<FrameRect> screens_;
  PointD mouse_{};
  bool failSetFrame_ = false;
  int setFrameCalls_ = 0;
};

}  // namespace platform
