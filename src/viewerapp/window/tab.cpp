/*
 * Builds tabs and supplies their titles and strip cells. A tab made for a target first gets a new
 * session, then passes through the same steps as one around an existing session.
 */
#include "viewerapp/window/tab.h"

#include <algorithm>

#include "viewerapp/launch/session_parts.h"
#include "viewerapp/session/startup.h"

namespace viewerapp {

std::string tab::title() const {
  // One snapshot serves both tests, so name and host come from the same moment.
  const AppSnapshot s = app->snapshot();
  if (!s.remoteName.empty()) return s.remoteName;
  if (!s.host.empty()) return s.host;
  return "New tab";
}

std::unique_ptr<tab> newTabFor(madeSession session, uiServices view) {
  auto t = std::make_unique<tab>();
  const Prefs prefs = session.app->prefsCopy();
  t->ui = newUI(session.app->host(), session.app->port(), prefs.uiScale, view);
  t->ui->files = session.files;
  t->ui->takePanePrefs(prefs);
  // No host text equals a lone NUL, so the first frame always fills the key field.
  t->ui->keyFieldHost = std::string(1, '\0');
  // Moved last, since the lines above still read the session through it.
  t->app = std::move(session.app);
  return t;
}

std::unique_ptr<tab> newTab(const std::string& host, int port, bool control, AppServices services) {
  // Copied out before `services` is moved into the session.
  const uiServices view{.prefs = services.prefs};
  return newTabFor(newSessionWithParts(host, port, processDeviceID(), control, std::move(services)), view);
}

gx::Dims stripCell(gx::Context& ctx, gx::Widget widget) {
  const int cell = ctx.dp(kStripCellDp);
  gx::Context inner = ctx;
  inner.cs.min.y = cell;
  inner.cs.max.y = cell;
  gx::Dims d = widget(inner);
  // Covers widgets that ignore the minimum height.
  d.h = std::max(d.h, cell);
  return d;
}

}  // namespace viewerapp
