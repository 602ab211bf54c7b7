/*
 * Pairs clicks through a time the caller keeps between frames; a completed pair clears it, so a
 * third click starts afresh.
 */
#include "viewerapp/kit/double_click.h"

namespace viewerapp {

void doubleClick(gx::Clickable& click, std::optional<base::SteadyTime>& last, const std::function<void()>& action,
                 gx::Context& ctx) {
  while (click.clicked(ctx)) {
    if (last && ctx.now - *last <= kDoubleClickWindow) {
      last.reset();
      if (action) action();
      continue;
    }
    last = ctx.now;
  }
}

}  // namespace viewerapp
