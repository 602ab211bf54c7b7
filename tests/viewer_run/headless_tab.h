// The session tab of the viewer laid out headless, in the state the run drove the real window
// into, at the window's size and interface scale: where a control is drawn there is where the
// window draws it, relative to the tab's top-left (in full screen, the window's). The session runs
// over an in-memory keyed link nobody answers; it has consented and shown a picture of the fake
// host's size and has the fake host's description.
//
//   HeadlessTab tab({1920, 1080});
//   tab.view().isFullscreen = tab.view().wantFullscreen = true;
//   gx::RectF exit = tab.area(&tab.view().fsExitBtn);
//
// Thread: the run's own; the session's tasks run on the process scheduler.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gx/geom.h"
#include "gx/headless.h"
#include "support/temp_dir.h"
#include "tests/viewer_run/x_display.h"

namespace theme {
class ThemeState;
}
namespace vtransport {
class MemoryTransport;
}

namespace wire {
struct DirEntry;
}

namespace viewerapp {
class App;
class xferSaver;
class KeyStore;
class LiveRegistry;
class PrefsStore;
struct ui;
}  // namespace viewerapp

namespace viewerrun {

// Whether the headless session has its files object: the Files tab's panes with their listings.
enum class TabFiles { None, Panes };

class HeadlessTab {
 public:
  // `tabPx`: the tab's size in the window (the window's size less its tab strip, or all of it in
  // full screen); `pictureW` × `pictureH`: the host's picture; `hostVersion`: the version the host
  // reports (the viewer's own when empty).
  HeadlessTab(gx::Point tabPx, int pictureW, int pictureH, const std::string& hostVersion = {},
              TabFiles files = TabFiles::None);
  ~HeadlessTab();
  HeadlessTab(const HeadlessTab&) = delete;
  HeadlessTab& operator=(const HeadlessTab&) = delete;

  viewerapp::App& app() { return *app_; }
  viewerapp::ui& view() { return *view_; }
  // With TabFiles::Panes: the local pane opens `folder` (a real one, as the window's does); the
  // remote pane shows `entries` of `path`, as the host's answer to its listing.
  void showLocal(const std::string& folder);
  void showRemote(const std::string& path, const std::vector<wire::DirEntry>& entries);
  // Lays the tab out until it settles; then where `tag` was drawn (empty when it was not).
  gx::RectF area(const void* tag);
  // Lays the tab out until it settles.
  void settle();
  // The text size the home's menu sets (0 for Auto), as the window's preferences hold it.
  void setTextSize(double size);
  // The harness the tab is laid out in: its last frame's drawing.
  gx::Harness& harness() { return harness_; }
  // A click on the middle of `tag` and a drag of it by (dx, dy), as the run does them in the
  // window, so that what they change (a fold, a place) changes here as well.
  void click(const void* tag);
  // A click of that button (gx::kButtonSecondary: the secondary) at a point of the tab, as the run
  // gives one at the same point of the window.
  void clickAt(gx::PointF at, uint8_t button);
  void drag(const void* tag, float dx, float dy);
  // The interface scale the window's preferences name (0: Auto), as the text-size choice sets it.
  void setUIScale(double scale);
  // Where the settled tab draws exactly this text (the first such), cut to its clips; empty when
  // it draws none.
  gx::RectF textArea(std::string_view text);
  // The rounded or square fills of exactly this colour the settled tab draws, in drawing order.
  std::vector<gx::RectF> fillsOf(gx::Color color);

 private:
  testsupport::TempDir scratch_;
  std::unique_ptr<theme::ThemeState> theme_;
  std::unique_ptr<viewerapp::PrefsStore> prefs_;
  std::unique_ptr<viewerapp::KeyStore> keys_;
  std::unique_ptr<viewerapp::LiveRegistry> registry_;
  std::unique_ptr<viewerapp::xferSaver> saver_;  // the files object's; outlives the session
  bool panes_ = false;  // made with its file panes (TabFiles::Panes)
  std::shared_ptr<viewerapp::App> app_;
  std::shared_ptr<vtransport::MemoryTransport> host_;
  std::unique_ptr<viewerapp::ui> view_;
  gx::Harness harness_;
};

// The columns of the shot left of `width`.
Shot leftColumns(const Shot& shot, int width);

// The window's tab strip holds no yellow: below it the rail's current workspace button is found.
inline constexpr int kStripBand = 40;

// Where the headless tab's top-left lies in the window `grab` shows: the yellow of the current
// workspace button, found in the rail below `fromY`, matched with the same button laid out
// headless; looked for until the limit, then the run fails (the layouts differ). The last
// picture is written to `pngPath`. The found block may be up to `heightSlack` px shorter or taller
// than the button (its rounded corners' rows are left out: more at a larger text size).
gx::Point tabOrigin(const std::function<Shot()>& grab, HeadlessTab& tab, int fromY, const std::string& pngPath,
                    int heightSlack = 6);

inline gx::PointF middle(const gx::RectF& r) { return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }
std::string rectText(const gx::RectF& r);

}  // namespace viewerrun
