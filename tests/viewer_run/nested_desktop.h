// A desktop of several displays inside the run's own X server: Xephyr with one screen per
// display, joined side by side by Xinerama, as a multi-head X desktop is (such a server has no
// RandR). The run's display shows Xephyr's windows; programs started on `name()` see the
// desktop. Stopped, with the programs still on it, when this goes.
//
//   NestedDesktop desk({{1280, 800}, {1280, 800}});   // a 2560 x 800 desktop of two heads
//   auto display = desk.open();                        // driven through XTest as any display
//   viewer.start(command, flags, {"DISPLAY=" + desk.name()});
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/process.h"
#include "support/temp_dir.h"
#include "tests/viewer_run/x_display.h"

namespace viewerrun {

inline constexpr auto kNestedStartWait = std::chrono::seconds(30);  // Xephyr listening, a loaded machine

struct HeadSize {
  int width = 0, height = 0;
};

class NestedDesktop {
 public:
  // Starts Xephyr (scripts/packages.txt installs xserver-xephyr) on a display number of its own
  // choice, with the heads left to right; the run fails when it does not come up.
  explicit NestedDesktop(const std::vector<HeadSize>& heads);
  ~NestedDesktop();
  NestedDesktop(const NestedDesktop&) = delete;
  NestedDesktop& operator=(const NestedDesktop&) = delete;

  // ":N"
  const std::string& name() const { return name_; }
  // The heads' places on the desktop, left to right.
  const std::vector<WindowPlace>& heads() const { return heads_; }
  // A connection to the desktop, with XTest.
  std::unique_ptr<XDisplay> open() const;

 private:
  testsupport::TempDir scratch_;
  std::unique_ptr<base::Process> server_;
  std::string name_;
  std::vector<WindowPlace> heads_;
};

}  // namespace viewerrun
