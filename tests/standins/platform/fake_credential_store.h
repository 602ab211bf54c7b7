// An in-memory credential store for tests, with switches that make its calls fail. Like the real
// one, it does not read an item larger than kMaxItemBytes, and keeps at most base::kMaxBadCopies
// copies aside, never replacing one (a copy past those is dropped, as the real store removes it).
// Thread-safety: every member is guarded by mutex_.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/stored_file.h"
#include "platform/credential_store.h"

namespace platform {

class FakeCredentialStore final : public CredentialStore {
 public:
  base::Result<std::optional<std::string>> load() override {
    std::lock_guard lock(mutex_);
    ++loads_;
    if (failLoad_) return base::fail("credentials: fake load failure");
    // As the real store: a larger item is not read, and is kept aside before the next save.
    if (item_ && item_->size() > kMaxItemBytes)
      return base::fail(base::errorf("credentials: the item is larger than %d bytes: %w", kMaxItemBytes,
                                     base::kBadStoredFile));
    return item_;
  }

  base::Status save(std::string_view content) override {
    std::lock_guard lock(mutex_);
    if (failSave_) return base::fail("credentials: fake save failure");
    item_ = std::string(content);
    ++saves_;
    return base::ok();
  }

  base::Status keepCopy() override {
    std::lock_guard lock(mutex_);
    if (failLoad_) return base::fail("credentials: fake load failure");
    if (!item_) return base::ok();
    if (keptCopies_.size() < static_cast<size_t>(base::kMaxBadCopies)) keptCopies_.push_back(std::move(*item_));
    item_.reset();
    return base::ok();
  }

  void setItem(std::optional<std::string> item) {
    std::lock_guard lock(mutex_);
    item_ = std::move(item);
  }
  std::optional<std::string> item() const {
    std::lock_guard lock(mutex_);
    return item_;
  }
  // The first copy kept aside, if any.
  std::optional<std::string> keptCopy() const {
    std::lock_guard lock(mutex_);
    if (keptCopies_.empty()) return std::nullopt;
    return keptCopies_.front();
  }
  // Every copy kept aside, the oldest first.
  std::vector<std::string> keptCopies() const {
    std::lock_guard lock(mutex_);
    return keptCopies_;
  }
  void setFailLoad(bool fail) {
    std::lock_guard lock(mutex_);
    failLoad_ = fail;
  }
  void setFailSave(bool fail) {
    std::lock_guard lock(mutex_);
    failSave_ = fail;
  }
  int saves() const {
    std::lock_guard lock(mutex_);
    return saves_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> item_;
  std::vector<std::string> keptCopies_;
  bool failLoad_ = false;
  bool failSave_ = false;
  int saves_ = 0;
  int loads_ = 0;
};

}  // namespace platform
