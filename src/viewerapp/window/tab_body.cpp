#include "viewerapp/window/tab_body.h"

#include "gx/layout.h"
#include "gx/text.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/draw_helpers.h"

namespace viewerapp {

gx::Dims tabView(tab& t, gx::Context& ctx) {
  const AppSnapshot s = t.app->snapshot();
  const gx::Point area = ctx.cs.max;
  paintRect(ctx, area, paletteColor(Role::WindowBackground));
  gx::center(ctx, [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical, .alignment = gx::Alignment::Middle}.layout(c, {
        gx::Rigid([&](gx::Context& r) {
          return gx::Label{.font = t.ui->th.font(gx::Weight::SemiBold), .sizeSp = 15, .color = paletteColor(Role::Text)}
              .layout(r, connStateText(s.state));
        }),
        gx::Rigid([&](gx::Context& r) {
          if (s.errMsg.empty()) return gx::Dims{};
          return gx::Label{.font = t.ui->th.font(), .sizeSp = 12, .color = paletteColor(Role::MutedText), .maxLines = 3,
                           .align = gx::TextAlign::Middle}
              .layout(r, uitext::T(s.errMsg));
        }),
    });
  });
  return {area.x, area.y, 0};
}

}  // namespace viewerapp
