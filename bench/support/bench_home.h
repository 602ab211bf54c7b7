// A home screen for the benchmarks that draw one headless: its preferences file and theme in a
// scratch folder, its clock the harness's, every hook to the rest of the program quiet, and the
// redraws it asks for counted. The benchmark fills the home's state and settles the harness.
//
//   struct Bench : benchsupport::HomeScreen {
//     Bench() { open(homeOptions()); harness.settle(ui()); }
//   };
//
// Thread: the benchmark's thread draws; the home's own tasks run as they do in the program.
#pragma once

#include <memory>
#include <string>

#include "base/clock.h"
#include "gx/headless.h"
#include "support/bench_scratch.h"
#include "theme/theme_state.h"
#include "viewerapp/home/home_page.h"

namespace benchsupport {

// Options of a home whose preferences file is in `dir`, on `clock`, themed by `theme`, with a
// host program present and every other hook a no-op.
viewerapp::zvnHomeOptions quietHomeOptions(const std::string& dir, base::Clock& clock, theme::ThemeState& theme);

class HomeScreen {
 public:
  explicit HomeScreen(gx::Point size = {1040, 680});
  ~HomeScreen();
  HomeScreen(const HomeScreen&) = delete;
  HomeScreen& operator=(const HomeScreen&) = delete;

  // The quiet options over this screen's folder, clock and theme.
  viewerapp::zvnHomeOptions homeOptions();
  // Makes the home from `options`; it opens no session and counts its redraw requests.
  void open(const viewerapp::zvnHomeOptions& options);
  // The frame: the home's whole layout.
  gx::FrameHandler ui();
  // The frames drawn over `steps` steps of 16 ms, a frame only when the last one asked for
  // another, asked for a time that has come, or the home requested a redraw.
  int idleFrames(int steps);

  ScratchDir scratch;
  gx::Harness harness;
  std::unique_ptr<theme::ThemeState> themeState;
  std::unique_ptr<viewerapp::zvnHome> home;
  int redraws = 0;
};

}  // namespace benchsupport
