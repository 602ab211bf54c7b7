// A desk of fake screens, windows and pointer for placement tests, and a geometry store in a
// private folder. Screens: the primary 1440 x 900 and a second 1920 x 1080 to its right, tops
// aligned; the platform's frames are bottom-left like the real window services'.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>

#include "base/files.h"
#include "platform/fake_displays.h"
#include "platform/fake_window_services.h"
#include "support/temp_dir.h"
#include "winplace/winplace.h"

namespace wingeom {
inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.minX << "," << r.minY << ")-(" << r.maxX << "," << r.maxY << ")";
}
inline std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << "{w " << g.W << " h " << g.H << " x " << g.X << " y " << g.Y << " pw " << g.PW << " ph " << g.PH
             << " mode '" << g.Mode << "'}";
}
}  // namespace wingeom

namespace winplace {
inline std::ostream& operator<<(std::ostream& out, const SizeDp& s) { return out << s.width << "x" << s.height; }
}  // namespace winplace

namespace winplacetest {

inline constexpr double kPrimaryTop = 900;

// Runs every function at once, like a window whose loop is running on this thread.
class RunNow final : public platform::OnOwningThread {
 public:
  void Run(const std::function<void()>& function) override {
    ++runs;
    function();
  }
  int runs = 0;
};

// A window whose loop has stopped: nothing runs.
class NeverRuns final : public platform::OnOwningThread {
 public:
  void Run(const std::function<void()>&) override {}
};

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    displays->set({{0, 0, 1440, 900}, {1440, 0, 1920, 1080}});
    services->setScreens({{0, 0, 1440, 900}, {1440, -180, 1920, 1080}});
    winplace::install(services, displays);
  }
  void TearDown() override { winplace::install(nullptr, nullptr); }

  // One visible window (number 1) at this top-left frame.
  void showOneWindow(const winplace::Rect& topLeft) {
    services->setWindows({{1, true, bottomLeft(topLeft)}});
  }
  static platform::FrameRect bottomLeft(const winplace::Rect& r) {
    return {double(r.minX), kPrimaryTop - double(r.maxY), double(r.width()), double(r.height())};
  }
  winplace::Rect windowFrame(int number = 1) const {
    const auto w = services->window(number);
    if (!w) return {};
    return winplace::Rect::ofSize(int64_t(w->frame.x), int64_t(kPrimaryTop - (w->frame.y + w->frame.height)),
                                  int64_t(w->frame.width), int64_t(w->frame.height));
  }
  // Points the mouse at a top-left location.
  void mouseAt(int x, int y) { services->setMouse({double(x), kPrimaryTop - y}); }
  void writeStore(std::string_view text) {
    ASSERT_TRUE(base::makeDirs(temp.file("ZVN")));
    ASSERT_TRUE(base::writeFile(temp.file("ZVN/windows.json"), text));
  }

  testsupport::TempDir temp;
  std::shared_ptr<platform::FakeDisplays> displays = std::make_shared<platform::FakeDisplays>();
  std::shared_ptr<platform::FakeWindowServices> services = std::make_shared<platform::FakeWindowServices>();
  std::shared_ptr<RunNow> owner = std::make_shared<RunNow>();
  wingeom::Store store{wingeom::Store::atPath(temp.file("ZVN/windows.json"))};
};

}  // namespace winplacetest
