/*
 * Runs the viewer's start-up inside the scenario's own process and reports each check as a line on
 * stderr. runViewer starts the viewer with the script's services and enters its main loop;
 * runToolkit then plays the script before the toolkit's loop runs, so the script turns the loop
 * itself through settle and pumpUntil. A failed check and the watchdog's thread both leave through
 * failStep. A DisplayScript calls attachDisplay and then awaitOnDisplay first, because its clicks,
 * keys and shots go through x_ to the window in xWindow_.
 */
#include "tests/viewer_run/scenario_script.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "desk_window/real_input.h"
#include "desk_window/recording_opener.h"
#include "viewerapp/session/startup.h"
#include "viewerapp/window/desk_process.h"

namespace viewerrun::scenario {

namespace {
// The static is built on first use, so a line printed before nameRun still carries a prefix.
std::string& runName() {
  static std::string name = "scenario";
  return name;
}
void (*gCleanup)() = nullptr;
}  // namespace

void nameRun(std::string name) { runName() = std::move(name); }

void beforeFailing(void (*cleanup)()) { gCleanup = cleanup; }

void failStep(const std::string& what) {
  // Runs on whichever thread failed, the watchdog's included, and before the message is printed.
  if (gCleanup != nullptr) gCleanup();
  std::fprintf(stderr, "%s: FAILED: %s\n", runName().c_str(), what.c_str());
  std::fflush(stderr);
  // Skips destructors and atexit handlers, so the process ends even while the main thread hangs.
  std::_Exit(1);
}

void check(bool ok, const std::string& what) {
  if (!ok) failStep(what);
  say("ok: " + what);
}

void say(const std::string& line) { std::fprintf(stderr, "%s: %s\n", runName().c_str(), line.c_str()); }

void startWatchdog(std::chrono::seconds limit) {
  // Detached because nothing waits for it: a run that ends within the limit takes the sleeping
  // thread down with it.
  std::thread([limit] {
    std::this_thread::sleep_for(limit);
    failStep("hung");
  }).detach();
}

void useHome(const testsupport::TempDir& home) {
  // The last argument 1 replaces values inherited from the caller's environment. Call this before
  // anything reads these variables.
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
  setenv("TMPDIR", home.path().c_str(), 1);
}

std::string pngPath(const std::string& name) {
  const char* dir = std::getenv("ZVN_HOME_RUN_PNG_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

std::string rgb(const uint8_t* pixel) {
  return std::to_string(pixel[0]) + "," + std::to_string(pixel[1]) + "," + std::to_string(pixel[2]);
}

// [SECTION] The start

std::unique_ptr<viewerapp::windowOpener> ScriptedStart::makeOpener(gx::App& app) {
  return std::make_unique<viewerapp::desk_real::recordingOpener>(app, windows_);
}

void ScriptedStart::runToolkit(gx::App& app) {
  play(app);
  app.run();  // the script's close ends the process from inside the loop
  failStep("the toolkit's loop ended but the process did not");
}

void ScriptedStart::settle(gx::App& app, std::chrono::milliseconds time) {
  // The condition never holds, so the loop is pumped for the whole time.
  viewerapp::desk_real::pumpUntil(app, [] { return false; }, time);
}

viewerapp::deskWindow& ScriptedStart::awaitMainWindow(gx::App& app) {
  viewerapp::deskProcess& process = viewerapp::deskProcess::process();
  // Both are awaited because the return below dereferences the pointer, while scripts reach the
  // toolkit window through windows_.
  check(viewerapp::desk_real::pumpUntil(app, [&] { return process.primaryWindow.load() != nullptr && !windows_.empty(); }),
        "the main window opened");
  return *process.primaryWindow.load();
}

int runViewer(ScriptedStart& services, const std::vector<std::string>& args) {
  const viewerapp::StartResult started = viewerapp::Start(services, args, /*parseCommandLine=*/true);
  if (started.exitCode) return *started.exitCode;
  services.runMainLoop();
  // Differs from failStep's 1, so the two endings can be told apart.
  return 2;
}

// [SECTION] Through the display

void DisplayScript::attachDisplay() {
  auto display = XDisplay::open();
  if (!display) failStep(display.error().text());
  x_ = std::move(*display);
}

void DisplayScript::awaitOnDisplay(gx::App& app) {
  // Each poll stores its result, so xWindow_ is set once this passes. The viewer runs in this
  // process, hence getpid().
  check(viewerapp::desk_real::pumpUntil(app, [&] { return (xWindow_ = x_->windowOf(getpid())).has_value(); }),
        "the window is on the display");
}

void DisplayScript::clickAt(gx::App& app, gx::PointF at) {
  x_->click(*xWindow_, int(at.x), int(at.y));
  settle(app, std::chrono::milliseconds(150));
}

void DisplayScript::clickOn(gx::App& app, gx::Window& window, gx::Tag tag, const std::string& what) {
  const auto area = viewerapp::desk_real::areaOf(window, tag);
  // check does not return on failure, which makes the dereference below valid.
  check(area.has_value(), what + " is drawn");
  clickAt(app, viewerapp::desk_real::middle(*area));
}

void DisplayScript::typeKeys(gx::App& app, std::string_view text) {
  for (const char c : text) {
    x_->type(std::string(1, c));
    settle(app, std::chrono::milliseconds(40));
  }
}

Shot DisplayScript::settledShot(gx::App& app) {
  settle(app, std::chrono::milliseconds(400));
  return x_->grab(*xWindow_);
}

void DisplayScript::closeMainWindow() {
  x_->askToClose(*xWindow_);
  say("closing the main window");
}

}  // namespace viewerrun::scenario
