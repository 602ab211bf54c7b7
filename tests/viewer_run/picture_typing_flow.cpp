// A line typed into the remote picture, with Shift for some of its characters and Ctrl+C after
// it, while the window draws about twice a second (the pace of a busy machine with a software
// renderer): several key presses and characters wait for each frame, and the host must still get
// them in the order they were typed.
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "fakehost/input_log.h"
#include "fakehost/message_log.h"
#include "gx/loop.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/host_keys.h"
#include "tests/viewer_run/run_steps.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

constexpr int kSlowFrameMs = 500;
// Every character takes a few frames at the slow pace.
constexpr auto kTypingWait = std::chrono::seconds(90);

}  // namespace

void runPictureTyping(XDisplay& display, const Command& command) {
  PatternHost host;
  auto& log = host.host().log();
  ViewerUnderTest viewer(display, command.pngDir);
  viewer.start(command.viewer,
               {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e", std::string(kHostKey)},
               {std::string(gx::kMinFrameMsVariable) + "=" + std::to_string(kSlowFrameMs)});
  const Box box = viewer.waitForPattern(host.pattern(), "viewer_run_picture_typing.png");

  // A click gives the picture the keyboard.
  display.click(viewer.window(), box.x + box.width / 2, box.y + box.height / 2);
  if (!waitUntil([&] { return log.count(fakehost::isInbound("button")) >= 2; }, kMessageWait)) {
    failStep("the click on the picture did not reach the host");
  }
  display.type("Hi! Ok.");
  display.chord({XK_Control_L, XK_c});
  const auto controlUp = [](const fakehost::LogEntry& e) {
    return fakehost::isInbound("key")(e) && e.msg && e.msg->Code == "ControlLeft" && !e.msg->Down;
  };
  if (!log.waitFor(controlUp, kTypingWait)) {
    failStep("the host never saw Ctrl released; it got: " + joinedLines(hostKeysAndText(log)));
  }
  const std::vector<std::string> want{
      "key ShiftLeft down", "text H", "key ShiftLeft up", "text i", "key ShiftLeft down", "text !",
      "key ShiftLeft up", "text  ", "key ShiftLeft down", "text O", "key ShiftLeft up", "text k.",
      "key ControlLeft down", "key KeyC down", "key KeyC up", "key ControlLeft up"};
  const auto got = hostKeysAndText(log);
  if (got != want) failStep("typed \"Hi! Ok.\" and Ctrl+C at 2 frames a second; the host got: " + joinedLines(got));
  passed("at 2 frames a second the host got the typing in order: " + joinedLines(got));

  viewer.closeAndExpectExit();
  host.host().stop();
}

}  // namespace viewerrun
