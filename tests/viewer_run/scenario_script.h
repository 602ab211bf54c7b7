// What the scripted window scenarios share: the viewer's real start-up run in the scenario's own
// process, with every window it opens recorded and a script played once the toolkit runs; the
// "<run>: ok:" / "<run>: FAILED:" lines and the exit status 1 that give the verdict; a watchdog;
// and, for scripts that use the display's own pointer and keyboard (XTest), the clicks, the typing
// and the settled screenshots they all do the same way. What a scenario checks stays in its program.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gx/window.h"
#include "support/temp_dir.h"
#include "tests/viewer_run/x_display.h"
#include "viewerapp/window/desk_startup_services.h"
#include "viewerapp/window/desk_window.h"

namespace viewerrun::scenario {

// Names the run in every line it prints; set before anything else, a child start renames itself.
void nameRun(std::string name);
// Runs before a failed step ends the process: a helper that would outlive the run is stopped.
void beforeFailing(void (*cleanup)());
[[noreturn]] void failStep(const std::string& what);
void check(bool ok, const std::string& what);
// A line of the run that is neither a check nor a failure.
void say(const std::string& line);
// Ends the process as "hung" once `limit` has passed.
void startWatchdog(std::chrono::seconds limit);
// The run's own home folder, as a first start sees it: nothing remembered by an earlier run.
void useHome(const testsupport::TempDir& home);
// Where a screenshot goes (ZVN_HOME_RUN_PNG_DIR, or the current folder).
std::string pngPath(const std::string& name);
// A pixel as "r,g,b" for the failure lines.
std::string rgb(const uint8_t* pixel);

// The viewer's own start-up and window loop, driven from inside: play() runs on the toolkit's
// thread once the loop can turn, and must end the program (its last window closed); a loop that
// returns instead fails the run.
class ScriptedStart : public viewerapp::DeskStartupServices {
 protected:
  std::unique_ptr<viewerapp::windowOpener> makeOpener(gx::App& app) final;
  void runToolkit(gx::App& app) final;
  virtual void play(gx::App& app) = 0;

  // Turns the loop for `time` with nothing awaited, so what was sent takes effect.
  static void settle(gx::App& app, std::chrono::milliseconds time);
  // Waits for the viewer's main window; windows_.front() is its toolkit window.
  viewerapp::deskWindow& awaitMainWindow(gx::App& app);

  std::vector<gx::Window*> windows_;  // every window the viewer opened, in order
};

// Starts the viewer with these services (the command line `args`) and runs its main loop; what
// main returns when the start ends early or the loop comes back.
int runViewer(ScriptedStart& services, const std::vector<std::string>& args = {});

// A scripted start used through the X display as a person uses it.
class DisplayScript : public ScriptedStart {
 protected:
  void attachDisplay();
  // Waits until the viewer's window is on the display (xWindow_).
  void awaitOnDisplay(gx::App& app);
  // A click of the display's pointer, then a moment for the window to take it.
  void clickAt(gx::App& app, gx::PointF at);
  // Clicks the middle of the area drawn for `tag`; the run fails when it is not drawn.
  void clickOn(gx::App& app, gx::Window& window, gx::Tag tag, const std::string& what);
  // Key by key, with the loop running between them, as fast as a quick typist.
  void typeKeys(gx::App& app, std::string_view text);
  // Lets the window settle (fonts built at their sizes, the theme taken) and looks at it.
  Shot settledShot(gx::App& app);
  // Closes the main window as a window manager does: the viewer then ends the process.
  void closeMainWindow();

  std::unique_ptr<XDisplay> x_;
  std::optional<unsigned long> xWindow_;
};

}  // namespace viewerrun::scenario
