// The viewer ended by a signal, as a service manager, a logout or Ctrl+C in its terminal ends it:
// SIGTERM and SIGINT end it the way closing its window does. The host hears "bye" and the
// WebSocket's close frame, the network drive it had mounted is unmounted (no dead mount that says
// "Transport endpoint is not connected" until the next session), and the program ends with status 0.
#include <signal.h>

#include <fstream>
#include <string>
#include <thread>

#include "base/files.h"
#include "fakehost/message_log.h"
#include "support/temp_dir.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/headless_tab.h"
#include "tests/viewer_run/run_steps.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/drive_workspace.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

// From the signal to the end of the process: a second of goodbyes, well within the three
// seconds after which the last window's end stops the program in any case.
constexpr auto kSignalExit = 6s;

// The FUSE mounts below `folder`, as /proc/mounts lists them.
std::vector<std::string> fuseMountsUnder(const std::string& folder) {
  std::vector<std::string> out;
  std::ifstream mounts("/proc/mounts");
  for (std::string device, point, type, rest; mounts >> device >> point >> type && std::getline(mounts, rest);) {
    if (type.starts_with("fuse") && point.starts_with(folder)) out.push_back(point);
  }
  return out;
}

// Mounts the remote folder the pane shows through the Drive workspace's "Mount as drive", placed
// by the same tab laid out headless; the mount point once the kernel lists it.
std::string mountDrive(XDisplay& display, ViewerUnderTest& viewer, PatternHost& host) {
  const Shot shown = viewer.grab();
  HeadlessTab placing({shown.width, shown.height}, host.pattern().width(), host.pattern().height());
  const gx::Point origin = tabOrigin([&] { return viewer.grab(); }, placing, kStripBand, viewer.png("viewer_run_signal_placed.png"));
  HeadlessTab tab({shown.width - origin.x, shown.height - origin.y}, host.pattern().width(), host.pattern().height());
  const auto clickOn = [&](const void* tag, const std::string& what) {
    const gx::RectF r = tab.area(tag);
    if (r.empty()) failStep("the headless tab draws no " + what);
    display.click(viewer.window(), origin.x + int(middle(r).x), origin.y + int(middle(r).y));
    tab.click(tag);
  };
  clickOn(&tab.view().driveTabBtn, "Drive workspace button");
  if (!tab.view().driveCard->driverOK) failStep("this machine has no FUSE to mount a drive with: " + tab.view().driveCard->driverHint);
  clickOn(&tab.view().driveCard->mountBtn, "\"Mount as drive\"");
  std::vector<std::string> mounted;
  if (!waitUntil([&] { return !(mounted = fuseMountsUnder(viewer.home().path())).empty(); }, kMessageWait)) {
    failStep("the drive was not mounted");
  }
  passed("the drive is mounted at " + mounted.front());
  return mounted.front();
}

}  // namespace

void runEndSignal(XDisplay& display, const Command& command) {
  for (const int signal : {SIGTERM, SIGINT}) {
    const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
    testsupport::TempDir shared;
    PatternHost host(fakehost::Consent{}, std::string(kHostKey), false, {}, shared.path());
    auto& log = host.host().log();
    ViewerUnderTest viewer(display, command.pngDir);
    // The remote pane opens the shared folder's root, which the drive then mounts.
    const std::string prefs = viewer.home().file("config/qvr-viewer-prefs.json");
    if (!base::makeDirs(base::dirName(prefs)) ||
        !base::writeFileAtomic(prefs, R"({"remotePaths":{"127.0.0.1":"/"}})", {.mode = 0600})) {
      failStep("write " + prefs);
    }
    viewer.start(command.viewer, {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e",
                                  std::string(kHostKey)});
    if (!log.waitFor(fakehost::isOutbound("consent"), kPictureWait)) failStep("the viewer did not connect");
    viewer.waitForPattern(host.pattern(), "viewer_run_signal_connected.png");
    const std::string mountpoint = mountDrive(display, viewer, host);

    viewer.endWithSignalAndExpectExit(signal, kSignalExit);
    if (!log.waitFor(fakehost::isInbound("bye"), kMessageWait)) failStep("after " + name + " the host heard no \"bye\"");
    const auto closed = [](const fakehost::LogEntry& e) {
      return e.direction == fakehost::Direction::Event && e.event == "closed";
    };
    if (!log.waitFor(closed, kMessageWait)) failStep("after " + name + " the host's connection did not close");
    for (const auto& e : log.entries()) {
      if (closed(e) && !e.detail.starts_with("ws: closed 1000")) failStep("the link ended without a close frame: " + e.detail);
    }
    passed("after " + name + " the host heard \"bye\" and the link's close frame");
    if (!fuseMountsUnder(viewer.home().path()).empty()) failStep("after " + name + " the drive is still mounted at " + mountpoint);
    passed("after " + name + " the drive at " + mountpoint + " is unmounted");
    host.host().stop();
  }
}

}  // namespace viewerrun
