/*
 * Catches whatever a window's layout throws and reports it, so the caller gets false instead of an
 * exception.
 */
#include "viewerapp/window/fault_barrier.h"

#include "base/format.h"
#include "viewerapp/window/desk_process.h"

namespace viewerapp {

void logRecoveredPanic(deskServices& services, const char* name) {
  services.log(base::format("viewer: recovered from a panic in %s", name));
  services.quiet(base::format("panic recovered in %s", name));
}

bool deskWindow::safeLayout(gx::Context& ctx) {
  try {
    layout(ctx);
    return true;
  } catch (...) {
    env.log("viewer: recovered from a render panic");
    // exchange tests and sets the flag in one step, so a single caller sees false.
    if (!env.process->renderPanicLogged.exchange(true)) env.quiet("panic recovered in render (first this run)");
    return false;
  }
}

}  // namespace viewerapp
