// tab: one session inside a desk window — the session object and its view controller — and the
// fixed-height cell in which the top bar lays out its chips.
//
//   std::unique_ptr<tab> t = newTab("10.0.0.5", 0, /*control=*/true);   // not connected
//   std::string label = t->title();                                      // "10.0.0.5" until named
//
// A tab belongs to one desk window at a time, or for a moment to the list of handed-back tabs.
// Its address is the identity under which its chip reports pointer events.
//
// Thread: the task of the window that holds the tab; `title` takes the session's lock for one
// read.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gx/clickable.h"
#include "gx/context.h"
#include "viewerapp/launch/session_parts.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"

namespace viewerapp {

// A tab strip cell is this high, whatever it holds.
inline constexpr float kStripCellDp = 32;

struct tab {
  std::shared_ptr<App> app;
  std::unique_ptr<viewerapp::ui> ui;
  gx::Clickable closeBtn;
  gx::Clickable detachBtn;

  // The remote machine's name, else the host, else "New tab".
  std::string title() const;
};

// Makes a tab over a session made for the target (not connected).
using tabMaker = std::function<std::unique_ptr<tab>(const std::string& host, int port, bool control)>;

// A new, unconnected tab: the session from newApp (an empty host and port 0 take the stored
// target), its view controller, and the pane sort orders and column widths of the preferences
// (ui::takePanePrefs).
std::unique_ptr<tab> newTab(const std::string& host, int port, bool control, AppServices services = {});
// The same around a session that already exists (the command line's first tab); its view is given
// the session's files object.
std::unique_ptr<tab> newTabFor(madeSession session, uiServices view = {});

// Lays the widget out 32 dp high: the context's minimum and maximum height are 32 dp, and a
// shorter result is raised to 32 dp.
gx::Dims stripCell(gx::Context& ctx, gx::Widget widget);

}  // namespace viewerapp
