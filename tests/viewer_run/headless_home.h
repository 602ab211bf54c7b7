// The home of the viewer laid out headless at the window's size and interface scale, in the state
// a first start shows, for the runs that drive the real home from outside: where a control is
// drawn here is where the window draws it, once the two are lined up by the Connect button (the
// window's own top bar lies above the home). Its state's calls run for real: a sign-in here asks
// the same portal the program asks.
//
//   HeadlessHome home({1280, 760});
//   gx::RectF chip = home.area(&home.home().acctBtn);
//
// Thread: the run's own; the home state's tasks run on the process scheduler.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gx/fonts.h"
#include "gx/geom.h"
#include "gx/headless.h"
#include "support/gx_ops.h"
#include "support/temp_dir.h"
#include "tests/viewer_run/x_display.h"

namespace theme {
class ThemeState;
}
namespace viewerapp {
class PrefsStore;
class zvnHome;
struct zvnHomeOptions;
}  // namespace viewerapp

namespace viewerrun {

class HeadlessHome {
 public:
  // `homePx`: the home's size in the window (below the window's top bar); `quietLogOn`: the
  // quiet log's dot beside the rail's mark; `customize` changes the options last (a LAN scan's
  // answers, say).
  HeadlessHome(gx::Point homePx, bool quietLogOn,
               const std::function<void(viewerapp::zvnHomeOptions&)>& customize = {});
  ~HeadlessHome();
  HeadlessHome(const HeadlessHome&) = delete;
  HeadlessHome& operator=(const HeadlessHome&) = delete;

  viewerapp::zvnHome& home() { return *home_; }
  // Lays the home out until it settles.
  void settle();
  // Lays the home out until it settles; then where `tag` was drawn (empty when it was not).
  gx::RectF area(const void* tag);
  // A click on the middle of `tag`, as the run does it in the window.
  void click(const void* tag);
  // The settled frame's text operations drawing exactly `text`.
  std::optional<testsupport::Drawn> textOp(const std::string& text);
  // The width in pixels of `text` in the home's typeface at this weight and size, at the scale
  // the home is drawn at.
  int textWidth(const std::string& text, gx::Weight weight, float sizeSp);

 private:
  gx::FrameHandler ui();

  testsupport::TempDir scratch_;
  std::unique_ptr<theme::ThemeState> theme_;
  std::unique_ptr<viewerapp::PrefsStore> prefs_;
  gx::Harness harness_;
  std::unique_ptr<viewerapp::zvnHome> home_;
};

// Where the headless home's top-left lies in the window `shot` shows: the window's Connect button
// (the one wide block of the deep accent) matched with the headless one; none when no block of
// the button's size shows.
std::optional<gx::Point> homeOrigin(const Shot& shot, HeadlessHome& home);

}  // namespace viewerrun
