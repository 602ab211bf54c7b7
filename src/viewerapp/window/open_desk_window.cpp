/*
 * Works out how the main window opens, then opens it and fills it in. The options are taken from
 * the geometry, the start options and the first tab while that tab is still owned here; the tab
 * then moves into the list given to openDesk. The callback attaches the home page, themes and
 * binds the tab, and last decides which of the two is shown.
 */
#include "viewerapp/window/open_desk_window.h"

#include "viewerapp/kit/colors.h"
#include "viewerapp/session/startup.h"
#include "viewerapp/window/desk_process.h"

namespace viewerapp {

gx::WindowOptions mainWindowOptions(deskGeometry& geometry, const StartOpts& opts, const tab* firstTab) {
  std::optional<WindowSize> remembered;
  // With nothing stored under the viewer's name, the mode stays windowed and no remembered size is
  // passed on.
  std::string storedMode = kModeWindowed;
  if (const auto stored = geometry.get(kViewerGeometryName)) {
    remembered = WindowSize{stored->w, stored->h};
    storedMode = stored->mode;
  }
  // Without a first tab these stay at their defaults, and firstWindowSize is told that there is no
  // tab.
  Prefs prefs;
  if (firstTab != nullptr) prefs = firstTab->app->prefsCopy();
  const WindowSize size = firstWindowSize(remembered, firstTab != nullptr, prefs.winW, prefs.winH);

  gx::WindowOptions options;
  options.title = std::string(kProductTitle) + kTitleSeparator + kMainTitleSuffix;
  options.widthDp = float(size.width);
  options.heightDp = float(size.height);
  options.minWidthDp = kMinWidthDp;
  options.minHeightDp = kMinHeightDp;
  options.decorated = false;
  options.background = paletteColor(Role::WindowBackground);
  const std::string_view mode =
      viewerOpenMode(storedMode, firstTab != nullptr && opts.autoConnect, geometry.resetRequested(),
                     geometry.openMaximized(kViewerGeometryName));
  // With neither mode chosen, options.mode keeps its default.
  if (mode == kModeMaximized) options.mode = gx::WindowMode::Maximized;
  if (mode == kModeFullscreen) options.mode = gx::WindowMode::Fullscreen;
  return options;
}

base::Result<std::shared_ptr<deskWindow>> openDeskWindow(deskServices& services, const StartOpts& opts,
                                                         bool withHome, std::unique_ptr<tab> firstTab) {
  const gx::WindowOptions options = mainWindowOptions(*services.geometry, opts, firstTab.get());
  // Read before the move below, after which firstTab is null. A tab without autoConnect is still
  // opened and bound, but stays behind the home page if there is one.
  const bool showTab = firstTab != nullptr && opts.autoConnect;
  std::vector<std::unique_ptr<tab>> tabs;
  if (firstTab) tabs.push_back(std::move(firstTab));
  return openDesk(services, options, tabs, !opts.view, [&](deskWindow& desk) {
    if (withHome) {
      // The desk owns the home page, so a strong pointer in the home's callback would keep the
      // desk alive through itself. Once the desk is gone, a late request to open a session does
      // nothing.
      std::weak_ptr<deskWindow> weak = desk.weak_from_this();
      desk.home = services.newHome([redraw = desk.w->invalidator()] { redraw(); },
                                   [weak](const std::string& target, const std::string& key) {
                                     if (auto d = weak.lock()) d->openSession(target, key);
                                   });
    }
    if (!desk.tabs.empty()) {
      tab& t = *desk.tabs.front();
      t.ui->setTheme(services.theme->Current());
      desk.bindZVNTab(t);
    }
    // Needs desk.home settled above: without a home page this is false, whatever showTab says.
    desk.homeActive = desk.home != nullptr && !showTab;
    services.process->primaryWindow = &desk;
  });
}

}  // namespace viewerapp
