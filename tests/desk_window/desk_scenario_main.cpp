// The viewer's own start-up under a display, driven like a user would: the window opens with the
// home page, two tabs are added with "New tab", one is dragged down into a window of its own,
// handed back with "« Back to tabs", and the main window's close control ends everything. The
// program's exit status is the verdict: the viewer ends the process with 0 when its last window
// is gone; any step that does not happen ends it with 1 (and a line saying which).
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "real_input.h"
#include "recording_opener.h"
#include "viewerapp/session/startup.h"
#include "viewerapp/window/desk_process.h"
#include "viewerapp/window/desk_startup_services.h"
#include "viewerapp/window/desk_window.h"

namespace viewerapp::desk_real {
namespace {

// The whole run may take this long before it counts as hung.
constexpr auto kWatchdog = std::chrono::seconds(120);

[[noreturn]] void failStep(const char* what) {
  std::fprintf(stderr, "desk scenario: %s\n", what);
  std::fflush(stderr);
  std::_Exit(1);
}

void check(bool ok, const char* what) {
  if (!ok) failStep(what);
  std::fprintf(stderr, "desk scenario: ok: %s\n", what);
}

class scenarioServices final : public DeskStartupServices {
 protected:
  std::unique_ptr<windowOpener> makeOpener(gx::App& app) override {
    return std::make_unique<recordingOpener>(app, windows_);
  }
  void runToolkit(gx::App& app) override {
    play(app);
    app.run();  // the close below ends the process from inside the loop
    failStep("the toolkit's loop ended but the process did not");
  }

 private:
  void click(gx::App& app, gx::Window& w, gx::PointF at) {
    moveTo(w, at);
    button(w, at, true);
    pumpUntil(app, [] { return false; }, std::chrono::milliseconds(60));
    button(w, at, false);
    pumpUntil(app, [] { return false; }, std::chrono::milliseconds(60));
  }

  void play(gx::App& app) {
    deskProcess& process = deskProcess::process();
    check(pumpUntil(app, [&] { return process.primaryWindow.load() != nullptr && !windows_.empty(); }),
          "the main window opened");
    deskWindow& main = *process.primaryWindow.load();
    gx::Window& mainWindow = *windows_.front();
    check(pumpUntil(app, [&] { return areaOf(mainWindow, &main.newBtn).has_value(); }), "the top bar is drawn");
    check(main.homeActive, "the home page is shown");

    for (size_t want = 1; want <= 2; ++want) {
      click(app, mainWindow, middle(*areaOf(mainWindow, &main.newBtn)));
      check(pumpUntil(app, [&] { return main.tabs.size() == want; }), "New tab adds a tab");
    }
    check(pumpUntil(app, [&] { return areaOf(mainWindow, main.tabs[0].get()).has_value(); }), "two chips");

    const gx::PointF start = middle(*areaOf(mainWindow, main.tabs[0].get()));
    moveTo(mainWindow, start);
    button(mainWindow, start, true);
    pumpUntil(app, [] { return false; }, std::chrono::milliseconds(60));
    for (int i = 1; i <= 20; ++i) moveTo(mainWindow, {start.x, start.y + 3.0f * float(i)});
    button(mainWindow, {start.x, start.y + 60}, false);
    check(pumpUntil(app, [&] { return windows_.size() == 2 && main.tabs.size() == 1; }),
          "a chip dragged 60 px down detaches its tab into a second window");
    check(process.windowCount.load() == 2, "two window loops run");

    gx::Window& second = *windows_[1];
    std::optional<gx::PointF> handBack;
    check(pumpUntil(app, [&] { return (handBack = textAt(second, "« Back to tabs")).has_value(); }),
          "the detached window offers the hand-back");
    // The first frames of a window measure with fonts not yet built at their sizes: let it settle.
    pumpUntil(app, [] { return false; }, std::chrono::milliseconds(300));
    handBack = textAt(second, "« Back to tabs");
    check(handBack.has_value(), "the hand-back button is still there");
    click(app, second, *handBack + gx::PointF{4, 4});
    check(pumpUntil(app, [&] { return main.tabs.size() == 2 && process.windowCount.load() == 1; }),
          "the tab is back in the main window and the second window closed");

    click(app, mainWindow, middle(*areaOf(mainWindow, &main.closeWinBtn)));
    std::fprintf(stderr, "desk scenario: closing the main window\n");
  }

  std::vector<gx::Window*> windows_;
};

}  // namespace
}  // namespace viewerapp::desk_real

int main(int argc, char** argv) {
  std::thread([] {
    std::this_thread::sleep_for(viewerapp::desk_real::kWatchdog);
    viewerapp::desk_real::failStep("hung");
  }).detach();
  // A first start: no window geometry remembered by an earlier run.
  if (const char* config = std::getenv("XDG_CONFIG_HOME")) std::remove((std::string(config) + "/ZVN/windows.json").c_str());
  static auto* services = new viewerapp::desk_real::scenarioServices();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const viewerapp::StartResult started = viewerapp::Start(*services, args, /*parseCommandLine=*/true);
  if (started.exitCode) return *started.exitCode;
  services->runMainLoop();
  return 2;
}
