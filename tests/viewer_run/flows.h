// The runs of the viewer program from outside (see viewer_run_main.cpp).
#pragma once

#include <string>
#include <vector>

#include "tests/viewer_run/x_display.h"

namespace viewerrun {

struct Command {
  std::string flow = "connect";  // the name after "--" on the command line, without the dashes
  std::string pngDir;  // default: the folder of this program, inside the build folder
  std::vector<std::string> viewer;
};

// "-host 127.0.0.1 -port P -connect -e2e K": the pattern on screen, a click as the host's
// "button" messages, the close as "bye".
void runConnect(XDisplay& display, const Command& command);
// "-e2e" with the shipped key, against a host on it, by a user with a default key of their own:
// connected, and nothing new stored.
void runShippedKey(XDisplay& display, const Command& command);
// "-host ... -connect" with the window drawing twice a second: "Hi! Ok." typed into the picture and
// Ctrl+C reach the host as keys and text in the order they were typed.
void runPictureTyping(XDisplay& display, const Command& command);
// "-host ... -connect": Ctrl and Alt held in the picture as another program's window takes the
// keyboard reach the host let go, once; back in the viewer's window the picture types again.
void runWindowFocus(XDisplay& display, const Command& command);
// No flags, as a new user starts it: the home in each theme mode, then the target and key typed
// and Connect pressed, and the pattern in the session tab; in one mode, for a user with a default
// key of their own, the target alone typed (the key field left on the built-in key).
void runHome(XDisplay& display, const Command& command);
// No flags, the host program found and serving, a recording xdg-open first on PATH: the rail
// footer's host card dot, "Licences" opening the written page, the theme pop-over by hover with
// Sunshine picked, and the text-size pop-over's 1.3 growing the Connect button by as much.
void runHomeFooter(XDisplay& display, const Command& command);
// Without flags, over stored files it cannot use (a FIFO for windows.json, an oversized secrets
// file): the window opens, the start's save goes through, the bad files are kept as ".bad".
void runStoredFiles(XDisplay& display, const Command& command);
// No flags, as a new user starts it: the target typed and "Test first" pressed until the test's
// rows show; then connected, back home, the recent computer's row and its "Remove" pressed twice.
void runHomeCards(XDisplay& display, const Command& command);
// "-connect" with a key the host does not have: the error card, its "Details ›", the session log
// and its "Copy", read back from the clipboard.
void runDetails(XDisplay& display, const Command& command);
// "-connect" to a host that never answers its consent question: while the tab waits,
// Disconnect and its confirmation stop the session, and the window's close ends the program
// promptly with status 0.
void runWaitingForConsent(XDisplay& display, const Command& command);
// "-host ... -connect" against hosts that go away: one that says goodbye and restarts is redialled
// once it is back; one that hangs with its connection open is given up after the silence and
// redialled.
void runLink(XDisplay& display, const Command& command);
// "-host ... -connect" against hosts that flood the session with chat, notes or picture tiles, or
// list a million entries in the Files tab: the window's close still ends the viewer within two
// seconds.
void runFloodClose(XDisplay& display, const Command& command);
// "-host ... -connect": the chat's unread badge in the rail, a line typed and sent, the Screen
// button back, Restart… and its confirmation, and the hand-over panel a request forces open,
// answered with "Keep control".
void runSessionPanels(XDisplay& display, const Command& command);
// "-host ... -connect" under a window manager (openbox, started for this run): the rail's "Full
// screen" fills the screen, the floating bar folds to its cube and back and follows its grip, and
// "Exit FS" gives the window its size back.
void runFullScreen(XDisplay& display, const Command& command);
// Two viewers ("-connect", as the users ann and bob) on one host that hands control between them:
// bob watches and sends no input, asks with a reason and is refused, asks without one and is given
// control, and each sends the other a message.
void runHandover(XDisplay& display, const Command& command);
// "-host 127.0.0.1 -port P -e2e K" without "-connect": in the tab's form the address typed again and
// the key field clicked with its last key, as the form fills that field with the remembered key;
// the key typed replaces it, and Connect reaches the host.
void runTabKey(XDisplay& display, const Command& command);
// "-host ... -connect" against a host sharing a folder of a dozen files, the window sized to its
// least (680 x 420): the Files tab shows a few whole rows in each pane.
void runSmallFiles(XDisplay& display, const Command& command);
// "-host ... -connect" at each text size of the home's menu, against a host sharing a dozen files,
// the window at 1280 x 800 (Auto) and at 680 x 420 (each size): in the Files tab each pane shows a
// whole row and scrolls with the wheel, and nothing is drawn over anything.
void runFilesTextSizes(XDisplay& display, const Command& command);
// "-host ... -connect" against a host whose role names a long access summary and its end: at
// 1280 x 800 the access chip's whole text; then, started again at each text size in the smallest
// window (680 x 420), another viewer's request among a hundred opens the hand-over panel with a
// viewer row, the answers and "Close" inside the window, and "Keep control" answers it; at the
// largest size there, with three tabs, the shown tab's × and "New tab" lie apart, each clicked on
// the screen reaches its own control.
void runSmallPanels(XDisplay& display, const Command& command);
// "-host ... -connect" against a host sharing a folder, under a window manager: every row of the
// Files tab's row menu and of the window menu pressed with the pointer left still, each result
// seen without further input, the last one "Close".
void runMenuRows(XDisplay& display, const Command& command);
// "-host ... -connect" on a desktop of two displays side by side (Xephyr, Xinerama, inside the
// run's display): "Full screen" fills the display the window is on, a double click on the bar's
// mark spans both displays, and the maximise control puts the window back where it was.
void runSpan(XDisplay& display, const Command& command);
// "-host ... -connect" against a host one version behind: "· UPDATE" and "Update the host now",
// the session log's scrim and Copy through the X clipboard, a nickname typed with Enter in the
// header's title, Disconnect then Stay, and the quota banner's colour over the picture.
void runSessionDialogs(XDisplay& display, const Command& command);
// No flags, the quiet log on: the account row's "Sign in" with an e-mail and a password typed,
// against the built-in portal that never resolves: "Could not reach portal.zvn.example."; Cancel
// empties the password; neither the quiet log nor standard error holds it.
void runAccount(XDisplay& display, const Command& command);
// No flags, in a network namespace of its own (unshare -rn) joined to another that holds a fake
// host answering LAN probes: the LAN devices card lists that host.
void runLanDevices(XDisplay& display, const Command& command);
// "-host 127.0.0.1 -port P" without "-connect": the connect form's "Test connection", its dialog's
// passed rows against the fake host, and "Re-run".
void runConnectTest(XDisplay& display, const Command& command);
// "-host ... -connect" with a transfers file naming an interrupted download from the host: the
// resume offer's "Resume" completes the file, its SHA-256 the host's.
void runResume(XDisplay& display, const Command& command);
// "-host ... -connect" against a host sharing a real folder: on the Files tab, rows dragged both
// ways between the panes, a type-ahead pick copied with Ctrl+C and pasted with Ctrl+V, the paste
// again answered with "Keep both", a cut and paste confirmed as a move; then a file manager's
// drops (XDND) on the remote pane and on the picture (the folder the host names there).
void runFiles(XDisplay& display, const Command& command);
// "-host ... -connect" with the remote pane on a shared folder and its drive mounted: SIGTERM, and
// in a second run SIGINT, end the program as closing its window does — "bye", the link's close
// frame, the drive unmounted, status 0.
void runEndSignal(XDisplay& display, const Command& command);

// No flags, the host program found on this machine and the quiet log on: "Share this device" is
// offered, and clicking it shows no Keys entry under it; the log's start line says
// "embedded-host=false".
void runShareWithoutKeys(XDisplay& display, const Command& command);

}  // namespace viewerrun
