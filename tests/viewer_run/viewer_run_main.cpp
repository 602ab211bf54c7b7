// The viewer program run as a person runs it, against the fake host on loopback:
//
//   zvn_viewer_run [--shipped-key | --home | --home-footer | --home-cards | --stored-files | --details
//                   | --waiting-for-consent | --link | --flood-close | --session-panels | --full-screen | --span
//                   | --menu-rows | --handover | --session-dialogs | --account | --lan-devices | --connect-test | --resume
//                   | --files | --end-signal | --tab-key | --small-files | --files-text-sizes | --small-panels
//                   | --picture-typing]
//                   [--png-dir DIR] -- ./scripts/run   (or the built zvn-viewer)
//
// (its pictures go to DIR, by default the folder this program was built in)
//
// starts the fake host streaming its test pattern and the given command in a home folder of its
// own, on the X display this program runs on, and from outside, through the display alone
// (window grabs, the server's own pointer and keyboard):
//   - by default with "-host 127.0.0.1 -port P -connect -e2e K": waits until the pattern shows
//     in the window, clicks the middle of the picture and checks the host received exactly the
//     "button" press and release for that point; has the host send JPEG tiles the decoder fails
//     on and checks its next pictures still show; has it ask for an 8192 x 8192 picture and go
//     back to its pattern and checks the viewer's memory returns to within 64 MiB; then closes the
//     window as a window manager would and checks the viewer said "bye" and ended with status 0;
//   - with --shipped-key, "-connect -e2e" with the shipped key against a host on it, by a user with
//     a default key of their own: the pattern shows, and the stored keys are still only that default;
//   - with --home, without flags: the home in each theme mode (colour probes, a PNG each), then
//     the target "localhost:P" and the key typed into the fields and Connect pressed, until the
//     pattern shows in the session tab; once more for a user whose default key is the host's,
//     with the target alone typed;
//   - with --home-cards, without flags: "Test first" for the fake host until the test's rows show,
//     then connected, back home, and the new recent computer's "Remove" pressed twice;
//   - with --stored-files, without flags, over stored files it cannot use (stored_files_flow.cpp).
//   - with --details, "-connect" with a key the host does not have: the error card, its
//     "Details ›", the session log's "Copy", and the reason read back from the clipboard.
//   - with --waiting-for-consent, against a host that never answers whether its person lets the
//     viewer in: while the tab waits, Disconnect and its confirmation stop the session, and
//     the window manager's close ends it promptly with status 0;
//   - with --link, connected as by default, against hosts that go away: one says goodbye and
//     restarts (redialled once it is back on its port, the picture back), one hangs with its
//     connection open (given up after the silence, redialled, the picture back);
//   - with --flood-close, connected as by default, against hosts that flood the session with
//     chat, notes and picture tiles, and one whose Files tab lists a million entries: the window's
//     close still ends the viewer within 2 s;
//   - with --session-panels, connected as by default: the chat badge, a chat line sent, the
//     Screen button, Restart… with its confirmation, and the hand-over panel a request forces open.
//   - with --full-screen, connected as by default under a window manager it starts (openbox): the
//     rail's "Full screen", the floating bar folded to its cube and back and dragged, "Exit FS".
//   - with --span, connected as by default on a desktop of two displays (Xephyr with Xinerama inside
//     this display): "Full screen" fills the display the window is on, the bar's mark double-clicked
//     spans both, the maximise control brings the window back to its place.
//   - with --menu-rows, connected against a host sharing a folder under a window manager: each row of
//     the Files tab's row menu and of the window menu pressed with the pointer left still, each
//     result seen without further input, the window menu's "Close" last.
//   - with --handover, two viewers (users ann and bob) on a host that hands control between them:
//     the watcher's clicks send nothing, a request with a reason is refused, one without is granted,
//     and a message goes each way.
//   - with --session-dialogs, connected as by default to a host one version behind: the update
//     offer and its request, the log's scrim and Copy, a nickname with Enter, Disconnect → Stay,
//     and the quota banner.
//   - with --account, without flags and the quiet log on: the account row's sign-in against the
//     built-in portal, which never resolves, its error line, Cancel, and no password in any log.
//   - with --lan-devices, without flags, in a network namespace joined to another where a fake
//     host answers LAN probes: the LAN devices card lists it (lan_netns.sh).
//   - with --connect-test, "-host 127.0.0.1 -port P" without "-connect": the connect form's
//     "Test connection", its dialog's passed rows, and "Re-run".
//   - with --tab-key, "-host 127.0.0.1 -port P -e2e K" without "-connect": in the tab's form the
//     address typed again and the key field clicked with its last key, the key typed over the one
//     the form put there, and Connect: the host lets the viewer in and the pattern shows.
//   - with --picture-typing, connected as by default with the window drawing twice a second:
//     "Hi! Ok." typed into the picture and Ctrl+C, which the host must get in the typed order;
//   - with --small-files, connected against a host sharing a folder of a dozen files, the window
//     sized to 680 x 420: the Files tab shows the first rows of each pane whole.
//   - with --files-text-sizes, the same at each text size of the home's menu, at 680 x 420 and at
//     1280 x 800: each pane a whole row that the wheel scrolls, nothing drawn over anything, the
//     panes' headers and toolbars and the bridge's captions where the panes have room for them,
//     and there "+ Folder" making a folder on the host and the filter narrowing the rows.
//   - with --resume, connected as by default with a transfers file naming an interrupted
//     download: the resume offer's "Resume" completes the file.
//   - with --files, connected against a host sharing a real folder: rows dragged both ways
//     between the panes, type-ahead with Ctrl+C and Ctrl+V, a clash answered with "Keep both", a
//     confirmed move, and a file manager's drops (XDND) on the remote pane and the picture.
//   - with --end-signal, connected with the remote pane's folder mounted as a drive: SIGTERM, then
//     in a second run SIGINT, end it as closing the window does ("bye", close frame, unmounted).
// Exit status 0 when every step held; 1 with a line naming the step that did not.
#include <chrono>
#include <string_view>
#include <thread>

#include "base/files.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/run_steps.h"

namespace viewerrun {
namespace {

constexpr auto kWatchdog = std::chrono::seconds(600);  // the whole run, a build by ./scripts/run included

// Each run but the default one is chosen by its flag.
struct Flow {
  std::string_view flag;
  void (*run)(XDisplay&, const Command&);
};
constexpr Flow kFlows[] = {
    {"--connect", runConnect},
    {"--shipped-key", runShippedKey},
    {"--home", runHome},
    {"--home-footer", runHomeFooter},
    {"--home-cards", runHomeCards},
    {"--stored-files", runStoredFiles},
    {"--details", runDetails},
    {"--waiting-for-consent", runWaitingForConsent},
    {"--link", runLink},
    {"--flood-close", runFloodClose},
    {"--share-without-keys", runShareWithoutKeys},
    {"--session-panels", runSessionPanels},
    {"--full-screen", runFullScreen},
    {"--span", runSpan},
    {"--menu-rows", runMenuRows},
    {"--handover", runHandover},
    {"--session-dialogs", runSessionDialogs},
    {"--account", runAccount},
    {"--lan-devices", runLanDevices},
    {"--connect-test", runConnectTest},
    {"--tab-key", runTabKey},
    {"--small-files", runSmallFiles},
    {"--files-text-sizes", runFilesTextSizes},
    {"--small-panels", runSmallPanels},
    {"--resume", runResume},
    {"--files", runFiles},
    {"--end-signal", runEndSignal},
    {"--picture-typing", runPictureTyping},
    {"--window-focus", runWindowFocus},
};

const Flow* findFlow(std::string_view flag) {
  for (const Flow& flow : kFlows)
    if (flow.flag == flag) return &flow;
  return nullptr;
}

std::string usage() {
  std::string flags;
  for (const Flow& flow : kFlows) flags += (flags.empty() ? "" : " | ") + std::string(flow.flag);
  return "usage: zvn_viewer_run [" + flags + "] [--png-dir DIR] -- COMMAND...";
}

Command parse(int argc, char** argv) {
  Command command;
  int i = 1;
  for (; i < argc && std::string(argv[i]) != "--"; ++i) {
    const std::string arg = argv[i];
    if (findFlow(arg)) {
      command.flow = arg.substr(2);
    } else if (arg == "--png-dir" && i + 1 < argc) {
      command.pngDir = argv[++i];
    } else {
      failStep("unknown argument " + arg + " (" + usage() + ")");
    }
  }
  for (++i; i < argc; ++i) command.viewer.emplace_back(argv[i]);
  // Pictures land beside this program (in the build folder), never in the folder it was run from.
  if (command.pngDir.empty()) command.pngDir = base::dirName(base::executablePath());
  if (command.viewer.empty()) failStep("no viewer command after --");
  return command;
}

}  // namespace
}  // namespace viewerrun

int main(int argc, char** argv) {
  std::thread([] {
    std::this_thread::sleep_for(viewerrun::kWatchdog);
    viewerrun::failStep("hung");
  }).detach();
  const viewerrun::Command command = viewerrun::parse(argc, argv);
  auto display = viewerrun::XDisplay::open();
  if (!display) viewerrun::failStep(display.error().text());
  viewerrun::findFlow("--" + command.flow)->run(**display, command);
  return 0;
}
