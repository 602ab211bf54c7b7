// The viewer while the host has not yet answered whether the person there lets it in: the
// session tab shows "waiting for the user to accept…" with its progress bar moving, and the
// window must go on taking input all the while. Found on the screen as a person finds them: the
// header's "Disconnect" is the ink of the error colour at the top right, and the confirmation's
// "Disconnect" the one wide block of that colour.
#include <functional>
#include <optional>
#include <thread>

#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/kit/colors.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

// The tab strip and the session header, from the window's top.
constexpr int kHeaderBand = 120;
// From the window manager's close to the end of the process; the viewer gives its sessions
// less than a second to say goodbye and ends itself three seconds after its last window went.
constexpr auto kPromptExit = 6s;

void waitForPending(fakehost::MessageLog& log, size_t sessions) {
  if (!waitUntil([&] { return log.count(fakehost::isOutbound("consent")) >= sessions; }, kPictureWait)) {
    failStep("the viewer did not reach the host's consent question");
  }
  passed("the host answered \"pending\" and will never say more");
}

Box waitForControl(ViewerUnderTest& viewer, const std::string& what,
                   const std::function<std::optional<Box>(const Shot&)>& find, const std::string& pngName) {
  Shot shot;
  std::optional<Box> box;
  const bool found = waitUntil(
      [&] {
        shot = viewer.grab();
        box = shot.empty() ? std::nullopt : find(shot);
        return box.has_value();
      },
      kMessageWait, 200ms);
  writePng(shot, viewer.png(pngName));
  if (!found) failStep(what + " is not on the screen (see " + viewer.png(pngName) + ")");
  passed(what + " at " + box->text() + " (" + viewer.png(pngName) + ")");
  return *box;
}

}  // namespace

void runWaitingForConsent(XDisplay& display, const Command& command) {
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine);  // a first start's mode
  const viewerapp::Color error = viewerapp::palette[viewerapp::Role::Error];
  fakehost::Consent never;
  never.never = true;
  PatternHost host(never);
  auto& log = host.host().log();
  const std::vector<std::string> flags{"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e",
                                       std::string(kHostKey)};

  // The person gives up waiting: Disconnect, then the confirmation's Disconnect.
  {
    display.parkPointer();
    ViewerUnderTest viewer(display, command.pngDir);
    viewer.start(command.viewer, flags);
    waitForPending(log, 1);
    std::this_thread::sleep_for(1s);  // the tab settles into waiting, its progress bar moving
    const Box header = waitForControl(
        viewer, "the header's Disconnect",
        [&](const Shot& shot) { return findInk(shot, error, Box{shot.width / 2, 0, shot.width / 2, kHeaderBand}); },
        "viewer_run_waiting.png");
    display.click(viewer.window(), header.x + header.width / 2, header.y + header.height / 2);
    const Box confirm = waitForControl(
        viewer, "the confirmation's Disconnect", [&](const Shot& shot) { return findButton(shot, error); },
        "viewer_run_waiting_confirm.png");
    display.click(viewer.window(), confirm.x + confirm.width / 2, confirm.y + confirm.height / 2);
    if (!log.waitFor([](const fakehost::LogEntry& e) { return e.kind() == "bye" || e.event == "closed"; },
                     kMessageWait)) {
      failStep("the session did not stop after Disconnect");
    }
    passed("the session stopped");
    viewer.closeAndExpectExit(kPromptExit);
  }

  // The person closes the window while it waits.
  {
    display.parkPointer();
    ViewerUnderTest viewer(display, command.pngDir);
    viewer.start(command.viewer, flags);
    waitForPending(log, 2);
    std::this_thread::sleep_for(1s);
    viewer.closeAndExpectExit(kPromptExit);
  }
  host.host().stop();
}

}  // namespace viewerrun
