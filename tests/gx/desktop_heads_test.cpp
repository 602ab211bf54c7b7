// Which rectangles are the desktop's displays: GLFW's monitors, or the Xinerama heads where GLFW
// has only its stand-in for a server without RandR.
#include "gx/desktop_heads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gx {
namespace {

std::string text(const std::vector<HeadRect>& rects) {
  std::string out;
  for (const HeadRect& r : rects) {
    out += std::to_string(r.size.x) + "x" + std::to_string(r.size.y) + "@" + std::to_string(r.position.x) + "," +
           std::to_string(r.position.y) + " ";
  }
  return out;
}

TEST(DesktopHeads, TheXineramaHeadsStandInOnlyForTheMonitorThatCoversThemAll) {
  // Each rect is a position and then a size. The third is the box around left and right, 1280 +
  // 1280 = 2560 wide; ragged is the box around left and tall, 1280 + 1024 = 2304 wide and 1280
  // high, though left fills only 800 of that height.
  const HeadRect left{{0, 0}, {1280, 800}}, right{{1280, 0}, {1280, 800}}, both{{0, 0}, {2560, 800}};
  const HeadRect tall{{1280, 0}, {1024, 1280}}, ragged{{0, 0}, {2304, 1280}};
  struct Case {
    const char* what;
    std::vector<HeadRect> monitors, xinerama, want;
    std::vector<size_t> monitorOf;
  };
  const Case cases[] = {
      {"a server without RandR: one stand-in monitor over two heads", {both}, {left, right}, {left, right}, {0, 0}},
      {"heads of two sizes under their stand-in", {ragged}, {left, tall}, {left, tall}, {0, 0}},
      {"RandR's two monitors, whatever Xinerama says", {left, right}, {left, right}, {left, right}, {0, 1}},
      {"one monitor and one head", {left}, {left}, {left}, {0}},
      {"one monitor that is not the heads' union", {left}, {left, right}, {left}, {0}},
      {"no Xinerama", {both}, {}, {both}, {0}},
      {"no monitor at all", {}, {left, right}, {}, {}},
  };
  for (const Case& c : cases) {
    const ChosenHeads got = chooseHeads(c.monitors, c.xinerama);
    // As text, a mismatch prints readable rectangles, and their order counts.
    EXPECT_EQ(text(got.displays), text(c.want)) << c.what;
    EXPECT_EQ(got.monitorOf, c.monitorOf) << c.what;
  }
}

}  // namespace
}  // namespace gx
