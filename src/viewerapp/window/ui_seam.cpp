/*
 * Builds a tab's view state in order, typography first, then the host field's text, then the
 * current theme, and supplies its theme switch, screen release and frame scale.
 */
#include "viewerapp/window/ui_seam.h"

#include <algorithm>

#include "brand/typeface.h"
#include "theme/theme.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/palette.h"
#include "viewerapp/session/app.h"

namespace viewerapp {

void ui::setTheme(theme::Mode mode) {
  setViewerTheme(mode);
  applyMaterial(th);
}

void ui::resetScreenInput(App& session) { session.setScreenVisible(false); }

std::unique_ptr<ui> newUI(std::string_view host, int port, double) {
  auto u = std::make_unique<ui>();
  brand::ApplyTypography(u->th);
  u->hostText = std::string(host);
  if (port > 0 && port != 9150) {
    // A colon in the host marks an IPv6 literal, which needs brackets to keep the port apart:
    // "::1" with port 5000 becomes "[::1]:5000". Port 9150, zero or a negative port leaves the
    // host bare.
    const bool v6 = host.find(':') != std::string_view::npos;
    u->hostText = (v6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + std::to_string(port);
  }
  u->setTheme(theme::Current());
  return u;
}

float effectiveUIScale(const gx::Context& ctx) {
  if (ctx.metric.pxPerDp <= 0) return 1;
  const float longer = float(std::max(ctx.cs.max.x, ctx.cs.max.y)) / ctx.metric.pxPerDp;
  if (longer >= 3000) return 1.45f;
  if (longer >= 2300) return 1.3f;
  if (longer >= 1800) return 1.15f;
  return 1;
}

}  // namespace viewerapp
