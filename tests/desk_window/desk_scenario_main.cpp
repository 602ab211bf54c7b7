// The viewer's own start-up under a display, driven like a user would: the window opens with the
// home page, two tabs are added with "New tab", one is dragged down into a window of its own,
// handed back with "« Back to tabs", and the main window's close control ends everything. The
// program's exit status is the verdict: the viewer ends the process with 0 when its last window
// is gone; any step that does not happen ends it with 1 (and a line saying which).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "real_input.h"
#include "tests/viewer_run/scenario_script.h"
#include "viewerapp/window/desk_process.h"
#include "viewerapp/window/desk_window.h"

namespace viewerapp::desk_real {
namespace {

// The whole run may take this long before it counts as hung.
constexpr auto kWatchdog = std::chrono::seconds(120);

using viewerrun::scenario::check;

// Pointer events queued into the window's core, as the platform's callbacks would: this run needs
// no display input of its own.
class scenarioServices final : public viewerrun::scenario::ScriptedStart {
 private:
  void click(gx::App& app, gx::Window& w, gx::PointF at) {
    moveTo(w, at);
    button(w, at, true);
    settle(app, std::chrono::milliseconds(60));
    button(w, at, false);
    settle(app, std::chrono::milliseconds(60));
  }

  void play(gx::App& app) override {
    deskProcess& process = deskProcess::process();
    deskWindow& main = awaitMainWindow(app);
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
    settle(app, std::chrono::milliseconds(60));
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
    settle(app, std::chrono::milliseconds(300));
    handBack = textAt(second, "« Back to tabs");
    check(handBack.has_value(), "the hand-back button is still there");
    click(app, second, *handBack + gx::PointF{4, 4});
    check(pumpUntil(app, [&] { return main.tabs.size() == 2 && process.windowCount.load() == 1; }),
          "the tab is back in the main window and the second window closed");

    click(app, mainWindow, middle(*areaOf(mainWindow, &main.closeWinBtn)));
    viewerrun::scenario::say("closing the main window");
  }
};

}  // namespace
}  // namespace viewerapp::desk_real

int main(int argc, char** argv) {
  viewerrun::scenario::nameRun("desk scenario");
  viewerrun::scenario::startWatchdog(viewerapp::desk_real::kWatchdog);
  // A first start: no window geometry remembered by an earlier run.
  if (const char* config = std::getenv("XDG_CONFIG_HOME")) std::remove((std::string(config) + "/ZVN/windows.json").c_str());
  static auto* services = new viewerapp::desk_real::scenarioServices();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return viewerrun::scenario::runViewer(*services, args);
}
