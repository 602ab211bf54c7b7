/*
 * Builds a headless home screen, and idleFrames steps it on the harness's clock, drawing only when
 * a frame is due. Redraw requests from the home land in a counter that idleFrames reads and
 * clears. The constructor makes only the theme, so open must come before the handler from ui runs,
 * which dereferences the home.
 */
#include "support/bench_home.h"

#include <chrono>
#include <functional>

namespace benchsupport {

using namespace std::chrono_literals;

viewerapp::zvnHomeOptions quietHomeOptions(const std::string& dir, base::Clock& clock, theme::ThemeState& theme) {
  viewerapp::zvnHomeOptions options;
  options.services.prefsFile = dir + "/ZVN/desktop.json";
  // The options take the addresses of the clock and the theme, so both must outlive a home made
  // from them.
  options.services.clock = &clock;
  options.theme = &theme;
  options.hostAvailable = [] { return true; };
  options.quietLogOn = [] { return false; };
  options.setQuietLog = [](bool) {};
  options.setUIScale = [](double) {};
  options.setLang = [](const std::string&) {};
  options.legacyTheme = [] { return std::nullopt; };
  options.loadLanguage = [] {};
  return options;
}

HomeScreen::HomeScreen(gx::Point size) : harness(gx::Harness::Options{.size = size}) {
  themeState = darkSystemTheme(scratch.path());
}

// The home goes first: its tasks may still hold the theme and the clock.
HomeScreen::~HomeScreen() { home.reset(); }

viewerapp::zvnHomeOptions HomeScreen::homeOptions() {
  return quietHomeOptions(scratch.path(), harness.clock(), *themeState);
}

void HomeScreen::open(const viewerapp::zvnHomeOptions& options) {
  home = viewerapp::newZVNHome(
      [this] { ++redraws; }, [](const std::string&, const std::string&) {}, options);
}

gx::FrameHandler HomeScreen::ui() {
  return [this](gx::Frame& f) { home->layout(f.context()); };
}

int HomeScreen::idleFrames(int steps) {
  int drawn = 0;
  for (int step = 0; step < steps; ++step) {
    harness.clock().advance(16ms);
    const auto wake = harness.core().wakeAt();
    const bool due = harness.core().wantsFrame() || (wake && *wake <= harness.clock().now()) || redraws > 0;
    // Cleared before drawing, so a redraw requested during this frame counts towards the next step
    // instead of being lost.
    redraws = 0;
    if (!due) continue;
    harness.frame(ui());
    ++drawn;
  }
  return drawn;
}

}  // namespace benchsupport
