/*
 * Keeps no window size or place: writes are dropped, lookups come back empty, and callers are left
 * to their own defaults. The one state held is the reset request.
 */
#include "viewerapp/window/geometry_seam.h"

#include <atomic>

namespace viewerapp {
namespace {

class forgetfulGeometry final : public deskGeometry {
 public:
  std::optional<storedGeometry> get(const std::string&) override { return std::nullopt; }
  void putSize(const std::string&, int, int, const std::string&) override {}
  void flush() override {}
  void forget() override {}
  bool fresh(const std::string&) override { return true; }
  bool resetRequested() override { return reset_.load(); }
  void reset() override { reset_ = true; }
  bool openMaximized(const std::string&) override { return false; }
  void remember(gx::Window&, const std::string&) override {}
  bool restore(gx::Window&, const std::string&) override { return false; }
  std::optional<std::pair<float, float>> firstSize(float) override { return std::nullopt; }

 private:
  // Set by reset() and not cleared here, not even by forget(); atomic because any thread may call.
  std::atomic<bool> reset_{false};
};

}  // namespace

deskGeometry& processGeometry() {
  // Deliberately not freed, so a call during static destruction still finds a live object.
  static auto* geometry = new forgetfulGeometry();
  return *geometry;
}

}  // namespace viewerapp
