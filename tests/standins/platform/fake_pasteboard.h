// An in-memory pasteboard for tests: text and a PNG picture, each readable, with switches that
// make its calls fail or make its picture reads wait (as a read of a program that never answers
// waits out its limit), counters of the calls and the list of what was written.
// Thread-safety: every member is guarded by mutex_; a held read waits on released_.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/pasteboard.h"

namespace platform {

class FakePasteboard final : public Pasteboard {
 public:
  base::Result<std::string> text() override {
    std::lock_guard lock(mutex_);
    ++textReads_;
    if (failText_) return base::fail(std::string(*failText_));
    return text_;
  }
  base::Status setText(std::string_view text) override {
    std::lock_guard lock(mutex_);
    if (failSet_) return base::fail(std::string(*failSet_));
    ++changes_;
    text_ = std::string(text);
    writes_.push_back("text:" + text_);
    png_.reset();  // a write replaces everything on it, as on a real clipboard
    return base::ok();
  }
  base::Result<std::optional<std::string>> png() override {
    std::unique_lock lock(mutex_);
    ++pngReads_;
    ++heldReads_;
    released_.wait(lock, [&] { return !holdPictureReads_; });
    --heldReads_;
    return png_;
  }
  base::Status setPNG(std::string_view png) override {
    std::lock_guard lock(mutex_);
    if (failSet_) return base::fail(std::string(*failSet_));
    ++changes_;
    png_ = std::string(png);
    text_.clear();
    writes_.push_back("picture:" + *png_);
    return base::ok();
  }

  std::optional<uint64_t> changeCount() override {
    std::lock_guard lock(mutex_);
    if (!countsChanges_) return std::nullopt;
    return changes_;
  }
  // From now on the pasteboard keeps a change count, moved by every copy and set (off: unknown).
  void countChanges(bool on) {
    std::lock_guard lock(mutex_);
    countsChanges_ = on;
  }

  // What the local user copies: text alone (the picture goes), a picture alone (the text goes),
  // or both at once.
  void copyText(std::string text) {
    std::lock_guard lock(mutex_);
    ++changes_;
    text_ = std::move(text);
    png_.reset();
  }
  void copyPicture(std::string png) {
    std::lock_guard lock(mutex_);
    ++changes_;
    png_ = std::move(png);
    text_.clear();
  }
  void copyBoth(std::string text, std::string png) {
    std::lock_guard lock(mutex_);
    ++changes_;
    text_ = std::move(text);
    png_ = std::move(png);
  }
  std::string currentText() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  std::optional<std::string> currentPNG() const {
    std::lock_guard lock(mutex_);
    return png_;
  }
  // Reading the text fails with this text (nullopt: it works).
  void setFailText(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    failText_ = std::move(error);
  }
  // Setting text or a picture fails with this text.
  void setFailSet(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    failSet_ = std::move(error);
  }
  // While on, a picture read waits until it is switched off.
  void holdPictureReads(bool on) {
    {
      std::lock_guard lock(mutex_);
      holdPictureReads_ = on;
    }
    released_.notify_all();
  }
  // Picture reads waiting now.
  int heldReads() const {
    std::lock_guard lock(mutex_);
    return heldReads_;
  }
  // What setText and setPNG wrote, in order: "text:<text>" or "picture:<bytes>".
  std::vector<std::string> writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  int textReads() const {
    std::lock_guard lock(mutex_);
    return textReads_;
  }
  int pngReads() const {
    std::lock_guard lock(mutex_);
    return pngReads_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool holdPictureReads_ = false;
  int heldReads_ = 0;
  std::vector<std::string> writes_;
  std::string text_;
  std::optional<std::string> png_;
  std::optional<std::string> failText_, failSet_;
  int textReads_ = 0, pngReads_ = 0;
  bool countsChanges_ = false;
  uint64_t changes_ = 0;
};

}  // namespace platform
