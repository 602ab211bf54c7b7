// Ctrl and Alt held down in the remote picture when another program's window takes the keyboard:
// the host gets both let go at once (they would stay down there otherwise), each once, though the
// person lets go of them only later, over the other program. When the viewer's window gets the
// keyboard back, the picture has it again without a click.
#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fakehost/message_log.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/host_keys.h"
#include "tests/viewer_run/run_steps.h"

namespace viewerrun {

void runWindowFocus(XDisplay& display, const Command& command) {
  PatternHost host;
  auto& log = host.host().log();
  const auto got = [&] { return joinedLines(hostKeysAndText(log)); };
  ViewerUnderTest viewer(display, command.pngDir);
  viewer.start(command.viewer,
               {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e", std::string(kHostKey)});
  const Box box = viewer.waitForPattern(host.pattern(), "viewer_run_window_focus.png");

  // The viewer has the keyboard, and a click gives the picture the keys.
  display.focus(viewer.window());
  display.click(viewer.window(), box.x + box.width / 2, box.y + box.height / 2);
  if (!waitUntil([&] { return log.count(fakehost::isInbound("button")) >= 2; }, kMessageWait)) {
    failStep("the click on the picture did not reach the host");
  }
  const std::vector<unsigned long> held{XK_Control_L, XK_Alt_L};
  display.hold(held);
  const std::vector<std::string> down{"key ControlLeft down", "key AltLeft down"};
  if (!waitUntil([&] { return hostKeysAndText(log) == down; }, kMessageWait)) {
    failStep("holding Ctrl and Alt over the picture, the host got: " + got());
  }

  // Another program comes to the front with both keys still held.
  const unsigned long other = display.openOtherWindow({0, 0, 200, 150});
  if (other == 0) failStep("no other window could be opened on the display");
  display.focus(other);
  const std::vector<std::string> released{"key ControlLeft down", "key AltLeft down", "key AltLeft up",
                                          "key ControlLeft up"};
  if (!waitUntil([&] { return hostKeysAndText(log).size() >= released.size(); }, kMessageWait) ||
      hostKeysAndText(log) != released) {
    failStep("another window took the keyboard with Ctrl and Alt held; the host got: " + got());
  }
  // The person lets go over the other program: nothing more reaches the host.
  display.letGo(held);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (hostKeysAndText(log) != released) {
    failStep("letting go of Ctrl and Alt over another window sent the host more: " + got());
  }

  // Back to the viewer: the picture types again without a click.
  display.focus(viewer.window());
  display.moveTo(viewer.window(), box.x + box.width / 2, box.y + box.height / 2);
  display.type("k");
  if (!waitUntil([&] { return hostKeysAndText(log).size() > released.size(); }, kMessageWait)) {
    failStep("back in the viewer's window, the picture did not type; the host got: " + got());
  }
  std::vector<std::string> want = released;
  want.emplace_back("text k");
  if (hostKeysAndText(log) != want) failStep("back in the viewer's window, the host got: " + got());
  passed("another window took the keyboard with Ctrl and Alt held; the host got: " + got());

  display.closeOtherWindow(other);
  viewer.closeAndExpectExit();
  host.host().stop();
}

}  // namespace viewerrun
